// The table generator's figure for `make bench`: one rebuild of the live result, three attributes over 8 × 8 × 4 at
// 2048 samples, as the Build dialog runs it on the page's main thread at every slider move. The page's own build
// code is bundled with esbuild and runs on the built DSP module under Node.
import { loadPageModules } from './pageModules.mjs';

export const buildBudgetMs = 70;

const loadModules = () =>
  loadPageModules([
    "export { dspReady } from './src/lib/dsp/dsp.ts';",
    "export { liveResult } from './src/lib/importing/buildResult.ts';",
    "export { buildPresets, presetSettings } from './src/lib/importing/buildPresets.ts';",
  ]);

/** The median of one live rebuild of the "Tone cube" preset (Brightness, Skew, Band-pass) from a 2048-sample saw. */
export async function buildFigures() {
  const { dspReady, liveResult, buildPresets, presetSettings } = await loadModules();
  await dspReady();
  const settings = presetSettings(buildPresets.find((p) => p.name === 'Tone cube'));
  const runs = 15;
  // Each run moves the X amount a little, as a drag does.
  const once = (i) => {
    const r = liveResult({ ...settings, xRange: 0.5 + i / 100 }, false, undefined, 2048);
    if (r.error !== undefined || r.frames.length !== 256) throw new Error(`The bench build failed: ${r.error}`);
  };
  for (let i = 0; i < 3; i++) once(i);
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    once(i);
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return [{ name: 'table generator: 8 × 8 × 4 × 2048, 3 attrs', ms: times[Math.floor(runs / 2)], runs }];
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const f of await buildFigures())
    console.log(f.name, `${f.ms.toFixed(2)} ms`, `(budget ${buildBudgetMs} ms)`, `median of ${f.runs}`);
}
