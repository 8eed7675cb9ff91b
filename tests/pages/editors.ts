// Test page: the transition popover over chips of the current spans, and the table size picker, on the page's own
// table document, with handles for the browser tests to set the table up and read it back.
import { mount } from 'svelte';
import Editors from './Editors.svelte';
import { tableDoc } from '../../src/lib/document/tableDoc';
import { transitions } from '../../src/lib/document/transitions.svelte';
import { dspReady } from '../../src/lib/dsp/dsp';
import { applyTheme } from '../../src/lib/shell/theme.svelte';

applyTheme();

/** A frame of one cycle of a sine, scaled: constant levels would hide what a spectral morph does. */
const frame = (gain: number, n = 256) => Float32Array.from({ length: n }, (_, i) => gain * Math.sin((2 * Math.PI * i) / n));

Object.assign(window, {
  __editors: {
    /** A table of `count` frames with the given keyframes, as rows × layers. */
    load(count: number, keyed: number[] = [], rows = 1, layers = 1) {
      tableDoc.load(
        'Test',
        Array.from({ length: count }, (_, i) => frame(0.2 + (0.8 * i) / Math.max(1, count - 1))),
        Array.from({ length: count }, (_, i) => keyed.includes(i)),
        rows,
        layers,
      );
    },
    table: () => ({
      shape: [tableDoc.cols, tableDoc.rows, tableDoc.layers],
      undo: tableDoc.capture().undo.length,
      redo: tableDoc.capture().redo.length,
      keys: tableDoc.keys.flatMap((k, i) => (k ? [i] : [])),
    }),
    spans: () => transitions.spans.map((s) => ({ a: s.a, b: s.b, state: s.state, ...s.transition })),
    draw: (i: number) => tableDoc.setFrame(i, frame(-1)),
    toggleKey: (i: number) => tableDoc.toggleKey(i),
    undo: () => tableDoc.undo(),
    redo: () => tableDoc.redo(),
  },
});

await dspReady();
mount(Editors, { target: document.getElementById('app')! });
document.body.dataset.ready = 'true';
