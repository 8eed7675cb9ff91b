// Test page: the whole workspace as the program starts it, with handles on its table document, its drafts and
// the frame editor's geometry, for browser tests that read the table behind what the workspace shows.
import '../../src/main';
import { audioEngine } from '../../src/lib/audition/browserAudio';
import { bounds } from '../../src/lib/document/bounds.svelte';
import { limitCurves } from '../../src/lib/document/confine';
import { tableDoc } from '../../src/lib/document/tableDoc';
import { frameGeometry, peakOf, positionPx, valuePx } from '../../src/lib/editors/frameGeometry';
import { zoomWindow } from '../../src/lib/editors/zoomWindow.svelte';
import { drafts } from '../../src/lib/library/drafts.svelte';

Object.assign(window, {
  __workspace: {
    tableDoc,
    drafts,
    audioEngine,
    bounds,
    /** Where the upper limit line crosses cycle position x, in the frame editor canvas's CSS pixels. */
    upperLimitAt(canvas: HTMLCanvasElement, x: number): { px: number; py: number } {
      const g = frameGeometry(canvas.clientWidth, canvas.clientHeight, peakOf(tableDoc.current), zoomWindow);
      return { px: positionPx(g, x), py: valuePx(g, limitCurves().hi(x)) };
    },
  },
});
