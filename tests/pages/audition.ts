// Test page: the audition bar and the piano wired to the document and the real audio engine as the
// workspace wires them, for the browser tests and screenshots.
import { mount } from 'svelte';
import Audition from './Audition.svelte';
import { audioEngine } from '../../src/lib/audition/browserAudio';
import { dspReady, frameFromSpectrum } from '../../src/lib/dsp/dsp';
import { tableDoc } from '../../src/lib/document/tableDoc';
import { applyTheme } from '../../src/lib/shell/theme.svelte';

applyTheme();
await dspReady();

/** Saws losing their upper harmonics frame by frame, laid out as `rows` × `layers`. */
function load(frameCount: number, rows = 1, layers = 1): void {
  const n = 256;
  const frames = Array.from({ length: frameCount }, (_, f) => {
    const top = Math.max(1, Math.round((n / 2) * (1 - f / frameCount)));
    const mags = Float32Array.from({ length: n / 2 }, (_, k) => (k >= 1 && k <= top ? 0.5 / k : 0));
    return frameFromSpectrum(mags, new Float32Array(n / 2), n);
  });
  tableDoc.load('Test saws', frames, undefined, rows, layers);
}

load(8);
mount(Audition, { target: document.getElementById('app')! });

Object.assign(window, {
  __audition: {
    load,
    select: (i: number) => tableDoc.select(i),
    selected: () => tableDoc.selected,
    engine: () => ({ transport: audioEngine.transport, note: audioEngine.note, held: [...audioEngine.held] }),
  },
});
document.body.dataset.ready = 'true';
