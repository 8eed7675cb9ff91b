import { existsSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig, loadEnv, createServer, type HtmlTagDescriptor, type Plugin } from 'vite';
import { analyticsAppIdVariable, analyticsServerVariable, analyticsSettings } from './src/lib/shell/analyticsSettings';

// `--mode e2e` builds the page together with the test pages under tests/pages/, which exist only
// for the browser tests and never ship.
function testPages(): Record<string, string> {
  const dir = resolve(import.meta.dirname, 'tests/pages');
  const pages: Record<string, string> = {};
  for (const file of readdirSync(dir)) {
    if (file.endsWith('.html')) pages[`test-${file.slice(0, -5)}`] = resolve(dir, file);
  }
  return pages;
}

// The usage-analytics service is a setting of each release build, from the environment or a
// .env file. Test and development builds never report, whatever is set; only a browser test that
// puts settings of its own on the window (window.__LUMATROPE_TEST_ANALYTICS__) sees signals, in the
// e2e build, at the address it gave.
function analyticsDefine(mode: string): string {
  if (mode === 'e2e') return '__LUMATROPE_TEST_ANALYTICS__';
  if (mode !== 'production') return 'null';
  const env = loadEnv(mode, import.meta.dirname, 'LUMATROPE_ANALYTICS_');
  return JSON.stringify(analyticsSettings(env[analyticsServerVariable], env[analyticsAppIdVariable]));
}

// The workspace's code is loaded only once the DSP module is ready, but nothing keeps the web view from
// fetching and parsing it meanwhile: the start page names the workspace's chunks (and its style sheet) for
// preloading, so the import at that step finds them ready. Preloading never runs a module.
function preloadWorkspace(): Plugin {
  return {
    name: 'lumatrope-preload-workspace',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, { bundle, chunk, path }) {
        // Only the start page loads the workspace; the browser tests' own pages load what they test.
        if (!bundle || !chunk || path !== '/index.html') return [];
        const app = Object.values(bundle).find((c) => c.type === 'chunk' && c.facadeModuleId?.endsWith('/src/App.svelte'));
        if (!app || app.type !== 'chunk') return [];
        const scripts = new Set<string>();
        const styles = new Set<string>();
        const visit = (file: string) => {
          const c = bundle[file];
          if (!c || c.type !== 'chunk' || scripts.has(file) || file === chunk.fileName) return;
          scripts.add(file);
          for (const css of c.viteMetadata?.importedCss ?? []) styles.add(css);
          c.imports.forEach(visit);
        };
        visit(app.fileName);
        const tag = (attrs: Record<string, string | boolean>): HtmlTagDescriptor => ({ tag: 'link', attrs, injectTo: 'head' });
        return [
          ...[...scripts].map((file) => tag({ rel: 'modulepreload', crossorigin: true, href: `./${file}` })),
          ...[...styles].map((file) => tag({ rel: 'preload', as: 'style', crossorigin: true, href: `./${file}` })),
        ];
      },
    },
  };
}

// The start table is the same on every start, so each build makes it once, with the page's own code running the built
// module, and the page fetches its samples instead of computing them before its first view. The file sits among the
// module's generated files and is rewritten only when it changes, so builds running side by side leave it whole.
function startTableFile(): Plugin {
  return {
    name: 'lumatrope-start-table',
    apply: 'build',
    async buildStart() {
      const runner = await createServer({
        configFile: false,
        root: import.meta.dirname,
        logLevel: 'warn',
        appType: 'custom',
        server: { middlewareMode: true, hmr: false, ws: false, preTransformRequests: false },
        // Only the table's own modules are loaded: nothing to scan or bundle ahead.
        optimizeDeps: { noDiscovery: true, entries: [] },
      });
      let bytes: Uint8Array;
      try {
        const made = await runner.ssrLoadModule(resolve(import.meta.dirname, 'src/lib/library/startTableBuild.ts'));
        bytes = await (made as { startTableBytes: () => Promise<Uint8Array> }).startTableBytes();
      } finally {
        await runner.close();
      }
      const file = resolve(import.meta.dirname, 'src/lib/dsp/generated/startTable.bin');
      if (existsSync(file) && Buffer.from(bytes).equals(readFileSync(file))) return;
      const part = `${file}.${process.pid}.part`;
      writeFileSync(part, bytes);
      renameSync(part, file);
    },
  };
}

// The icon set's icons draw through its own icon component; ours gives the same element far more cheaply. The
// swap matches the icons' import by its path, so a build fails when a new version of the set stops matching it:
// its own component would come back unnoticed, and with it the cost.
function lightIcons(): Plugin {
  const ours = resolve(import.meta.dirname, 'src/components/shell/IconMarkup.svelte');
  const iconsFolder = '/@lucide/svelte/dist/icons/';
  let swapped = 0;
  return {
    name: 'lumatrope-light-icons',
    enforce: 'pre',
    buildStart() {
      swapped = 0;
    },
    resolveId(source, importer) {
      if (source === '../Icon.svelte' && importer?.replaceAll('\\', '/').includes(iconsFolder)) {
        swapped++;
        return ours;
      }
      return null;
    },
    buildEnd(error) {
      if (error || this.meta.watchMode) return;
      const ids = [...this.getModuleIds()].map((id) => id.replaceAll('\\', '/'));
      const theirs = ids.find((id) => id.endsWith('/@lucide/svelte/dist/Icon.svelte'));
      if (theirs) this.error(`The icon swap missed: ${theirs} is in the build; match the icons' import of it again`);
      if (swapped === 0 && ids.some((id) => id.includes(iconsFolder))) {
        this.error(`The icon swap matched no import of the icons under ${iconsFolder}`);
      }
    },
  };
}

export default defineConfig(({ mode }) => ({
  plugins: [lightIcons(), svelte(), startTableFile(), preloadWorkspace()],
  define: { __LUMATROPE_ANALYTICS__: analyticsDefine(mode) },
  // The host serves the page from its own scheme, so every asset URL stays relative.
  base: './',
  build: {
    target: 'es2022',
    outDir: mode === 'e2e' ? 'build/dist-e2e' : 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: mode === 'e2e' ? { main: resolve(import.meta.dirname, 'index.html'), ...testPages() } : undefined,
    },
  },
  worker: { format: 'es' },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // The suites load the real WebAssembly module and build full-size tables; on a two-core CI
    // machine a case can take several seconds, which says nothing about the code's speed
    // (make bench measures that).
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
}));
