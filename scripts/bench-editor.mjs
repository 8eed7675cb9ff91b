// The frame editor's figure for `make bench`: one pointer move of a pencil stroke on a 2048-sample frame, from the
// event to the document updated and the canvas repainted, in Chromium through the frame editor's test page.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium } from 'playwright-core';

export const editorBudgetMs = 4;

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

export function serve(dist) {
  const server = createServer((req, res) => {
    let file = join(dist, normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)));
    if (!file.startsWith(dist)) return void res.writeHead(403).end();
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
    if (!existsSync(file)) return void res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

/** The median time of one move, in ms, at the given device pixel ratio. */
async function strokeMove(browser, url, deviceScaleFactor) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 520 }, deviceScaleFactor });
  try {
    const page = await context.newPage();
    await page.goto(url);
    const canvas = page.getByRole('img', { name: 'Frame editor' });
    await canvas.waitFor();
    const box = await canvas.boundingBox();
    // A real press, so the editor holds the pointer and its stroke as a person's would.
    await page.mouse.move(box.x + 40, box.y + box.height / 2);
    await page.mouse.down();
    const times = await page.evaluate(() => {
      const { flushSync, page: editorPage } = window.__frameEditor;
      const el = document.querySelector('canvas');
      const r = el.getBoundingClientRect();
      const ctx = el.getContext('2d');
      const times = [];
      // Back and forth across the frame, 9 pixels a move: a fast stroke, every move a segment of several samples.
      for (let k = 0; k < 400; k++) {
        const phase = (k % 120) / 120;
        const x = r.left + 30 + (r.width - 60) * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
        const y = r.top + r.height / 2 + Math.sin(k / 7) * r.height * 0.3;
        const t0 = performance.now();
        el.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: x, clientY: y, bubbles: true }));
        flushSync();
        editorPage.redrawNow();
        // Reading a pixel back makes the canvas finish its drawing inside the timed span.
        ctx.getImageData(0, 0, 1, 1);
        if (k >= 50) times.push(performance.now() - t0);
      }
      return times;
    });
    await page.mouse.up();
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];
  } finally {
    await context.close();
  }
}

/**
 * The e2e build of the page (with the test pages) in build/dist-bench, served on loopback, and Debian's Chromium:
 * `url(path)` addresses a page of it, `close` ends both. `rebuild: false` keeps a build that holds `keep` already.
 */
export async function openBenchSite(build, { rebuild = true, keep } = {}) {
  const root = resolve(import.meta.dirname, '..');
  const dist = resolve(build, 'dist-bench');
  if (rebuild || !keep || !existsSync(resolve(dist, keep))) {
    execFileSync('npx', ['vite', 'build', '--mode', 'e2e', '--outDir', dist, '--logLevel', 'warn'], { cwd: root, stdio: 'inherit' });
  }
  const server = await serve(dist);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
  return {
    browser,
    url: (path) => `http://127.0.0.1:${server.address().port}/${path}`,
    close: async () => {
      await browser.close();
      server.close();
    },
  };
}

export async function editorFigures(build) {
  const site = await openBenchSite(build);
  const { browser } = site;
  try {
    const url = site.url('tests/pages/frameEditor.html');
    const figures = [];
    for (const dpr of [1, 2]) {
      const runs = [];
      for (let i = 0; i < 3; i++) runs.push(await strokeMove(browser, url, dpr));
      runs.sort((a, b) => a - b);
      figures.push({
        name: `frame editor: pencil move, 2048 samples, ×${dpr}`,
        ms: runs[1],
        note: `1280 × 520, median of ${runs.length}`,
      });
    }
    return figures;
  } finally {
    await site.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const f of await editorFigures(resolve(process.argv[2] ?? 'build')))
    console.log(f.name, `${f.ms.toFixed(3)} ms`, `(budget ${editorBudgetMs} ms)`, f.note);
}
