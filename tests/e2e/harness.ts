// Shared set-up of the browser tests: the built page served on loopback and Debian's Chromium.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll } from 'vitest';

// The e2e build: the page plus the test pages. LUMATROPE_DIST points elsewhere when a separate
// build is wanted (several builds at once must not share a folder).
const dist = resolve(process.env.LUMATROPE_DIST ?? resolve(import.meta.dirname, '../../build/dist-e2e'));

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

/** Serves dist/ on 127.0.0.1 at a free port; resolves to the base URL. */
export async function serveDist(): Promise<{ url: string; close: () => Promise<void> }> {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`Build the page first: ${dist}/index.html is missing`);
  const server: Server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname));
    let file = join(dist, path);
    if (!file.startsWith(dist)) {
      res.writeHead(403).end();
      return;
    }
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
    if (!existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
      '--disable-quic',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

/** The served page and one browser for a test file, started before its tests and closed after. */
export interface BrowserSite {
  readonly browser: Browser;
  readonly url: string;
}

export function useBrowserSite(): BrowserSite {
  let browser: Browser | undefined;
  let site: Awaited<ReturnType<typeof serveDist>> | undefined;
  beforeAll(async () => {
    site = await serveDist();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
  });
  return {
    get browser() {
      if (!browser) throw new Error('The browser is not started yet');
      return browser;
    },
    get url() {
      if (!site) throw new Error('The page is not served yet');
      return site.url;
    },
  };
}

export interface WorkspaceSetup {
  viewport?: { width: number; height: number };
  /** Local-storage entries written before the page's code runs: the theme, the layout, stored settings. */
  stored?: Record<string, string>;
  /** Scripts run before the page's own, such as a fake desktop bridge. */
  init?: readonly string[];
  /** Further options of the browser context: touch, reduced motion, downloads. */
  context?: BrowserContextOptions;
}

/**
 * The served page and browser of a test file, and `open`, which loads the real workspace in a fresh browser context
 * (closed after each test) and waits for the start table; `errors` collects the page's uncaught errors.
 */
export function useWorkspace(): BrowserSite & { open(setup?: WorkspaceSetup): Promise<{ page: Page; errors: string[] }> } {
  const site = useBrowserSite();
  let context: BrowserContext | undefined;
  afterEach(async () => {
    await context?.close();
    context = undefined;
  });
  return {
    get browser() {
      return site.browser;
    },
    get url() {
      return site.url;
    },
    async open(setup: WorkspaceSetup = {}) {
      context = await site.browser.newContext({ viewport: setup.viewport ?? { width: 1280, height: 820 }, ...setup.context });
      const page = await context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      if (setup.stored) {
        await page.addInitScript((stored) => {
          for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
        }, setup.stored);
      }
      for (const script of setup.init ?? []) await page.addInitScript(script);
      await page.goto(site.url);
      await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor({ timeout: 20_000 });
      return { page, errors };
    },
  };
}
