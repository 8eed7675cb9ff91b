// Test page: the frame menu on a row of frame buttons, and the bounds and curve bars, over the real table document,
// with handles for the browser tests to set tables up and read what changed.
import { mount } from 'svelte';
import FrameTools from './FrameTools.svelte';
import { basicShape } from '../../src/lib/document/basicShapes';
import { bounds } from '../../src/lib/document/bounds.svelte';
import { curveTool } from '../../src/lib/document/curveTool.svelte';
import { tableDoc } from '../../src/lib/document/tableDoc';
import { waveClipboard } from '../../src/lib/document/waveClipboard';
import { dspReady } from '../../src/lib/dsp/dsp';
import { initLogging } from '../../src/lib/platform/logging';
import { applyTheme, themeStore } from '../../src/lib/shell/theme.svelte';
import { setUiScale } from '../../src/lib/shell/uiScale.svelte';

applyTheme();

/** Frame i is a sine of amplitude (i + 1)/count, so frames tell apart and none is silent. */
function load(count: number, rows = 1, layers = 1, n = 256): void {
  const sine = basicShape('sine', n);
  tableDoc.load(
    'Test',
    Array.from({ length: count }, (_, i) => sine.map((v) => (v * (i + 1)) / count)),
    undefined,
    rows,
    layers,
  );
}

Object.assign(window, {
  __frameTools: {
    load,
    tableDoc,
    bounds,
    curveTool,
    waveClipboard,
    themeStore,
    setUiScale,
    undoDepth: () => tableDoc.capture().undo.length,
  },
});

await initLogging();
await dspReady();
load(4);
mount(FrameTools, { target: document.getElementById('app')! });
