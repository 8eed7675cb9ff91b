// The page's own TypeScript for the benchmarks that run under Node: the given export lines are bundled with
// esbuild and imported, running on the built DSP module.
import { build } from 'esbuild';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const root = resolve(import.meta.dirname, '..');

/** Imports a bundle of `exports`, lines such as "export { dspReady } from './src/lib/dsp/dsp.ts';". */
export async function loadPageModules(exports) {
  const generated = resolve(root, 'src/lib/dsp/generated/morvane.mjs');
  const out = await build({
    stdin: { contents: exports.join('\n'), resolveDir: root, loader: 'ts' },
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
