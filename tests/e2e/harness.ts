// Shared set-up of the browser tests: the built page served on loopback and Debian's Chromium.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { waitMs } from './limits';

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
    // A connection the browser left open would hold the close until it timed out.
    close: () =>
      new Promise<void>((ok) => {
        server.close(() => ok());
        server.closeAllConnections();
      }),
  };
}

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    // Within the harness's wait, so a browser that never starts fails its file's hook by name, not by the hook's limit.
    timeout: waitMs,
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

interface StatusLog {
  /** Every text a status or alert region has shown, oldest first. */
  texts: string[];
  /** Which of them a wait has already taken. */
  taken: boolean[];
}

// Records every text a status or alert region shows, in order, on `window.__statusLog`. A notification stands for
// a few seconds and a busy label only while its work runs; a test that looked for them on screen would race the
// machine, so it asks this log whether the text was shown instead.
function recordStatusTexts() {
  const log: StatusLog = { texts: [], taken: [] };
  Object.defineProperty(window, '__statusLog', { value: log });
  const last = new WeakMap<Element, string>();
  const record = () => {
    for (const region of document.querySelectorAll('[role="status"], [role="alert"]')) {
      const text = (region.textContent ?? '').replace(/\s+/g, ' ').trim();
      if (text !== '' && last.get(region) !== text) {
        log.texts.push(text);
        log.taken.push(false);
      }
      last.set(region, text);
    }
  };
  new MutationObserver(record).observe(document, { subtree: true, childList: true, characterData: true });
}

/**
 * A fresh browser context with the harness's wait limit for every locator wait and action, and the status log
 * (`statusShown`) running in its pages.
 */
export async function newContext(browser: Browser, options: BrowserContextOptions = {}): Promise<BrowserContext> {
  const context = await browser.newContext(options);
  context.setDefaultTimeout(waitMs);
  context.setDefaultNavigationTimeout(waitMs);
  await context.addInitScript(recordStatusTexts);
  // Playwright takes a page's file chooser over only while some listener waits for one, and turns that on and off
  // without waiting for the browser: a wait for the chooser made just before the action that opens it can lose to the
  // action, and the chooser then opens untaken and closes unseen. A listener for the page's whole life keeps it taken.
  context.on('page', (page) => page.on('filechooser', () => {}));
  return context;
}

/**
 * Waits until a status or alert region of the page shows `text` (a part of its text, or all of it with `exact`, white
 * space folded) or a text matching the pattern, or has shown it since the last wait that took it: each showing is
 * taken by one wait, so the same message awaited twice must have come twice, unless it is still on screen.
 */
export async function statusShown(page: Page, text: string | RegExp, options: { exact?: boolean } = {}): Promise<void> {
  const wanted =
    typeof text === 'string'
      ? { part: text.replace(/\s+/g, ' ').trim(), exact: options.exact ?? false }
      : { source: text.source, flags: text.flags, exact: false };
  try {
    await page.waitForFunction(
      (w) => {
        const log = (window as unknown as { __statusLog?: StatusLog }).__statusLog;
        if (!log) return false;
        const pattern = w.source === undefined ? undefined : new RegExp(w.source, w.flags);
        const matches = (t: string) => (pattern ? pattern.test(t) : w.exact ? t === w.part : t.includes(w.part!));
        const i = log.texts.findIndex((t, k) => !log.taken[k] && matches(t));
        if (i >= 0) {
          log.taken[i] = true;
          return true;
        }
        return [...document.querySelectorAll('[role="status"], [role="alert"]')].some((r) =>
          matches((r.textContent ?? '').replace(/\s+/g, ' ').trim()),
        );
      },
      wanted,
      { timeout: waitMs, polling: 50 },
    );
  } catch (error) {
    const shown = await statusTexts(page).catch(() => []);
    throw new Error(`The page never showed the status “${String(text)}”; it showed ${JSON.stringify(shown)}`, { cause: error });
  }
}

/** Every status text the page has shown so far, oldest first. */
export function statusTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => [...((window as unknown as { __statusLog?: StatusLog }).__statusLog?.texts ?? [])]);
}

/**
 * Resolves once the page has run two animation frames and a task after them: input already sent has been handled and
 * whatever it asked to draw is drawn. This is an order of events, not a length of time.
 */
export function painted(page: Page): Promise<void> {
  return page.evaluate(
    () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)))),
  );
}

/** What a poll read, for its failure message: the polled function's own expression, white space folded. */
function describePoll(read: () => unknown): string {
  const source = read
    .toString()
    .replace(/^\s*(async\s*)?\(\)\s*=>\s*/, '')
    .replace(/\s+/g, ' ');
  return source.length > 160 ? `${source.slice(0, 159)}…` : source;
}

/** expect.poll at the harness's limit; a poll that runs out names what it waited for (`what`, or what it read). */
export function poll<T>(read: () => T, what?: string) {
  return expect.poll(read, { timeout: waitMs, message: `waited for ${what ?? describePoll(read)}` });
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
      context = await newContext(site.browser, { viewport: setup.viewport ?? { width: 1280, height: 820 }, ...setup.context });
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
      await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor();
      return { page, errors };
    },
  };
}
