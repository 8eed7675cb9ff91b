// Export: converting and encoding a 256 × 2048 table for each of the nineteen targets, as the Export dialog
// does on the page's main thread. The page's own conversion code is bundled with esbuild and runs on the
// built DSP module under Node.
import { loadPageModules } from './pageModules.mjs';

export const exportBudgetMs = 50;

const loadModules = () =>
  loadPageModules([
    "export { dspReady } from './src/lib/dsp/dsp.ts';",
    "export { encodeForDevice } from './src/lib/devices/deviceConversion.ts';",
    "export { deviceProfiles } from './src/lib/devices/deviceProfiles.ts';",
  ]);

/** The median time of `encodeForDevice` for a row of 256 frames of 2048 samples, per target. */
export async function exportFigures() {
  const { dspReady, encodeForDevice, deviceProfiles } = await loadModules();
  await dspReady();
  const frames = Array.from({ length: 256 }, (_, f) =>
    Float32Array.from({ length: 2048 }, (_, t) => Math.sin(0.003 * t * (f + 1)) * 0.8),
  );
  const shape = { cols: 256, rows: 1, layers: 1 };
  // Warm-up over every target first: the shared conversion and WAV code tiers up on whichever runs first.
  for (let i = 0; i < 2; i++) for (const profile of deviceProfiles) encodeForDevice(frames, 'Bench', profile, shape);
  const figures = [];
  for (const profile of deviceProfiles) {
    const once = () => encodeForDevice(frames, 'Bench', profile, shape);
    once();
    const times = [];
    for (let i = 0; i < 15; i++) {
      const t0 = performance.now();
      once();
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    figures.push({ name: `export 256 × 2048 for ${profile.id}`, ms: times[Math.floor(times.length / 2)] });
  }
  return figures;
}
