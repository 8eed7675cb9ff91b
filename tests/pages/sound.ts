// Test page: the sound panel in a side-panel-wide column over a grid table of saw waves, for the browser tests
// and screenshots. The query sets the column's width (w) and the table's shape (rows, layers).
import { mount } from 'svelte';
import SoundPage from './SoundPage.svelte';
import { audioEngine } from '../../src/lib/audition/browserAudio';
import { synthSettings } from '../../src/lib/audition/synthSettings.svelte';
import { dspReady } from '../../src/lib/dsp/dsp';
import { tableDoc } from '../../src/lib/document/tableDoc';
import { applyTheme } from '../../src/lib/shell/theme.svelte';

applyTheme();
const query = new URLSearchParams(location.search);
const rows = Number(query.get('rows') ?? 4);
const layers = Number(query.get('layers') ?? 1);
const n = 256;
const count = 8 * rows * layers;
// Saws growing brighter along the table: each frame band-limited to more harmonics than the last.
const frames = Array.from({ length: count }, (_, f) =>
  Float32Array.from({ length: n }, (_, i) => {
    let v = 0;
    for (let k = 1; k <= 4 + f * 3 && k < n / 2; k++) v += Math.sin((2 * Math.PI * k * i) / n) / k;
    return 0.6 * v;
  }),
);

Object.assign(window, {
  __sound: {
    settings: () => JSON.parse(JSON.stringify(synthSettings)),
    stored: () => localStorage.getItem('lumatrope.synth'),
    noteOn: (note: number) => audioEngine.noteOn(note),
    empty: () => tableDoc.load('Empty', []),
  },
});

await dspReady();
tableDoc.load('Saws', frames, undefined, rows, layers);
mount(SoundPage, { target: document.getElementById('app')!, props: { width: Number(query.get('w') ?? 340) } });
