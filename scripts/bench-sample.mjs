// Sample to wavetable: the rebuild that follows the Sample dialog's controls, on the page's main thread. The
// page's own conversion code is bundled with esbuild and runs on the built DSP module under Node: 1,024 spectral
// snapshots of 2048 samples from a 10 s recording (a 64 × 16 grid of time), and the module's snapshot call alone.
import { loadPageModules } from './pageModules.mjs';

export const sampleBudgetMs = 150;

const loadModules = () =>
  loadPageModules([
    "export { dspReady, spectralSnapshots } from './src/lib/dsp/dsp.ts';",
    "export { buildSampleTable } from './src/lib/importing/sampleToTable.ts';",
  ]);

function median(once, runs) {
  for (let i = 0; i < 2; i++) once(); // warm-up: tier-up of the wasm code
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    once();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

export async function sampleFigures(runs = 9) {
  const { dspReady, spectralSnapshots, buildSampleTable } = await loadModules();
  await dspReady();
  const rate = 44100;
  // A 10 s note whose timbre moves, so the snapshots differ as a real recording's do.
  const recording = Float32Array.from({ length: 10 * rate }, (_, t) => {
    const phase = (2 * Math.PI * 220 * t) / rate;
    const bright = t / (10 * rate);
    return 0.5 * Math.sin(phase) + 0.25 * bright * Math.sin(3 * phase) + 0.1 * Math.sin(5 * phase);
  });
  const settings = {
    method: 'spectral',
    dims: 2,
    axes: [
      { role: 'time', count: 64 },
      { role: 'time', count: 16 },
      { role: 'method', count: 2 },
    ],
    axisMethods: ['cycles', 'spectral'],
    darkestStep: 0.6,
    mostDrive: 0.6,
    pitchHz: 220,
    zeroCrossings: true,
    analysisWindow: 4096,
    maxHarmonics: 256,
    sliceMs: 20,
    fileFrameSize: 2048,
    outputFrameSize: 2048,
    normalize: true,
  };
  const result = buildSampleTable(recording, rate, settings);
  if (!result.frames || result.frames.length !== 1024)
    throw new Error(`the bench rebuild made ${JSON.stringify(result.error ?? result.frames?.length)}`);
  return [
    {
      name: 'sample to wavetable: 1024 spectral × 2048',
      ms: median(() => buildSampleTable(recording, rate, settings), runs),
      note: `10 s at 44.1 kHz, whole rebuild, median of ${runs}`,
    },
    {
      name: 'spectralSnapshots 1024 × 2048, WebAssembly',
      ms: median(() => spectralSnapshots(recording, rate, 1024, 2048, 220, 4096, 256), runs),
      note: `the module's call alone, median of ${runs}`,
    },
  ];
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const f of await sampleFigures()) console.log(f.name, `${f.ms.toFixed(2)} ms`, `(budget ${sampleBudgetMs} ms)`, f.note);
}
