// Test page: the frame editor alone over a table of saw-like frames, with handles for the browser tests and the
// benchmark to drive and inspect it.
import { flushSync, mount } from 'svelte';
import FrameEditorPage from './FrameEditorPage.svelte';
import { bounds } from '../../src/lib/document/bounds.svelte';
import { curveTool } from '../../src/lib/document/curveTool.svelte';
import { tableDoc } from '../../src/lib/document/tableDoc';
import { isZoomed, resetZoom, zoomWindow } from '../../src/lib/editors/zoomWindow.svelte';
import { applyTheme, themeStore } from '../../src/lib/shell/theme.svelte';

applyTheme();

/** A frame of n samples: a soft saw whose brightness grows with the index, so neighbours differ visibly. */
function frame(n: number, index: number): Float32Array {
  const out = new Float32Array(n);
  for (let k = 0; k < n; k++) {
    let v = 0;
    for (let h = 1; h <= 2 + index; h++) v += Math.sin((2 * Math.PI * h * k) / n) / h;
    out[k] = 0.55 * v;
  }
  return out;
}

function load(frameSize = 2048, count = 8): void {
  tableDoc.load(
    'Test',
    Array.from({ length: count }, (_, i) => frame(frameSize, i)),
  );
  tableDoc.select(2);
}

load();
const page = mount(FrameEditorPage, { target: document.getElementById('app')! });

Object.assign(window, {
  __frameEditor: { tableDoc, bounds, curveTool, zoomWindow, isZoomed, resetZoom, themeStore, load, flushSync, page },
});
