// Render time of one 128-sample quantum of the synth core: eight voices on an 8 × 8 × 4 table at 48 kHz.
// The core and the reader of its messages are TypeScript, so they are bundled with esbuild (Vite's own)
// and imported from memory.
import { build } from 'esbuild';
import { resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const sampleRate = 48000;
const quantum = 128;

async function loadCore() {
  const out = await build({
    stdin: {
      contents: [
        "export { SynthCore } from './src/worklet/synthCore.ts';",
        "export { readWorkletMessage } from './src/lib/audition/synthMessages.ts';",
      ].join('\n'),
      resolveDir: root,
      loader: 'ts',
    },
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    write: false,
    logLevel: 'error',
  });
  const code = out.outputFiles[0].text;
  return import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
}

/** The sample count of mip level k of an n-sample frame: the smallest power of two above 2H, 8 at least. */
function mipLength(n, k) {
  const h = Math.max(1, (n / 2) >> k);
  let p = 1;
  while (p <= 2 * h) p *= 2;
  return p < 8 ? 8 : Math.min(p, Math.max(n, 8));
}

function tableMessage(seed) {
  const n = 2048;
  const levels = 11;
  const lengths = Array.from({ length: levels }, (_, k) => mipLength(n, k));
  const total = lengths.reduce((a, b) => a + b, 0);
  let s = seed;
  // Every frame's mip set back to back, as the engine posts a table.
  const mips = new Float32Array(8 * 8 * 4 * total);
  for (let i = 0; i < mips.length; i++) mips[i] = ((s = (s * 16807) % 2147483647) / 2147483647) * 2 - 1;
  return { type: 'table', n, rows: 8, layers: 4, levels, lengths, setLength: total, mips: [mips] };
}

/** Every voice moves through the volume each sample (the costly path) and runs its filter. */
function settings() {
  const route = (over) => ({ x: 0, y: 0, z: 0, cutoff: 0, res: 0, pitch: 0, amp: 0, ...over });
  return {
    adsr: { a: 0.005, d: 0.2, s: 0.8, r: 0.25 },
    adsr2: { a: 0.3, d: 0.8, s: 0.3, r: 0.6 },
    lfos: [
      { rate: 3, shape: 'sine' },
      { rate: 2, shape: 'triangle' },
      { rate: 1.3, shape: 'saw' },
    ],
    mod: {
      lfo: [route({ x: 0.3 }), route({ y: 0.3 }), route({ z: 0.3, cutoff: 0.2 })],
      env: route({ amp: 1 }),
      env2: route({ cutoff: 0.3 }),
      vel: route({}),
      wheel: route({}),
      pressure: route({}),
      key: route({ cutoff: 1 }),
      cc: [route({}), route({}), route({})],
    },
    filter: { type: 'lowpass', cutoff: 3000, resonance: 0.3 },
    tempo: 120,
    cc: [16, 17, 18],
  };
}

/**
 * Median microseconds per quantum over several timed runs. `between` runs untimed before each
 * quantum, as messages are handled between quanta.
 */
function time(core, quanta, between) {
  const out = [new Float32Array(quantum), new Float32Array(quantum)];
  const runs = [];
  for (let run = 0; run < 15; run++) {
    let spent = 0;
    for (let q = 0; q < quanta; q++) {
      between?.(q);
      const t0 = performance.now();
      core.process(out, 0.4, 0.5, 0.6, 0.2, 0.1, 0);
      spent += performance.now() - t0;
    }
    runs.push((spent * 1000) / quanta);
  }
  runs.sort((a, b) => a - b);
  return runs[Math.floor(runs.length / 2)];
}

export async function synthFigures() {
  const { SynthCore, readWorkletMessage } = await loadCore();
  const core = new SynthCore(sampleRate, () => {});
  // As the worklet takes its messages: read at the boundary, then handled.
  const send = (message) => core.handle(readWorkletMessage(message));
  const tables = [tableMessage(1), tableMessage(2)];
  send(tables[0]);
  send({ type: 'synth', synth: settings() });
  for (let i = 0; i < 8; i++) send({ type: 'noteOn', note: 36 + 7 * i, velocity: 0.8 });
  time(core, 500); // warm-up: let the JIT settle
  const steady = time(core, 1000);
  // A table change before every quantum keeps a cross-fade running, so both tables are read.
  const fading = time(core, 1000, (q) => send(tables[q & 1]));
  return [
    { name: 'synth quantum, 8 voices on 8 × 8 × 4', us: steady },
    { name: 'synth quantum, 8 voices, cross-fading', us: fading },
  ];
}

/** The budget: 10 % of a quantum's real time. */
export const synthBudgetUs = ((0.1 * quantum) / sampleRate) * 1e6;

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const f of await synthFigures()) {
    console.log(
      `${f.name}: ${f.us.toFixed(1)} µs, ${((100 * f.us) / ((quantum / sampleRate) * 1e6)).toFixed(1)} % of real time (budget ${synthBudgetUs.toFixed(0)} µs)`,
    );
  }
}
