// Export: converting and encoding a 256 × 2048 table for each of the nineteen targets, as the Export dialog
// does on the page's main thread. The page's own conversion code is bundled with esbuild and runs on the
// built DSP module under Node.
import { build } from 'esbuild';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const root = resolve(import.meta.dirname, '..');
export const exportBudgetMs = 50;

async function loadModules() {
  const generated = resolve(root, 'src/lib/dsp/generated/morvane.mjs');
  const out = await build({
    stdin: {
      contents: [
        "export { dspReady } from './src/lib/dsp/dsp.ts';",
        "export { encodeForDevice } from './src/lib/devices/deviceConversion.ts';",
        "export { deviceProfiles } from './src/lib/devices/deviceProfiles.ts';",
      ].join('\n'),
      resolveDir: root,
      loader: 'ts',
    },
    bundle: true,
    format: 'esm',
    platform: 'node',
    write: false,
    logLevel: 'error',
    // The bundle runs from a data: URL, so the module and its .wasm are found by their own file URLs.
    define: { 'import.meta.url': JSON.stringify(pathToFileURL(resolve(root, 'src/lib/dsp/dsp.ts')).href) },
    plugins: [
      {
        name: 'dsp-module',
        setup(b) {
          b.onResolve({ filter: /generated\/morvane\.mjs$/ }, () => ({ path: pathToFileURL(generated).href, external: true }));
        },
      },
    ],
  });
  return import(`data:text/javascript;base64,${Buffer.from(out.outputFiles[0].text).toString('base64')}`);
}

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
