// First paint of the grid view and the frame strip over 256 frames of 2048 samples, in Chromium through
// Playwright: the main thread's time from the table's arrival to the last picture the view first draws
// (mount, layout and drawing, without the idle waits for animation frames), the median of several runs;
// and one redraw of the 3D view in each of its modes.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium } from 'playwright-core';

const root = resolve(import.meta.dirname, '..');
const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
};

export const viewsBudgetMs = 30;
export const view3DBudgetMs = 8;

function serve(dist) {
  const server = createServer((req, res) => {
    const file = join(dist, normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)));
    if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

export async function viewsFigures(runs = 9) {
  // Its own folder, so a bench never replaces the pages a running browser test is serving.
  const dist = resolve(root, 'build/dist-bench');
  execFileSync('npx', ['vite', 'build', '--mode', 'e2e', '--logLevel', 'warn', '--outDir', dist], { cwd: root, stdio: 'inherit' });
  const server = await serve(dist);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`http://127.0.0.1:${server.address().port}/tests/pages/views.html`);
    await page.waitForSelector('body[data-ready]');
    const figures = [];
    for (const what of ['strip', 'grid']) {
      const times = [];
      for (let i = 0; i < runs + 2; i++) {
        const ms = await page.evaluate(([w]) => window.__views.firstPaint(w, 256, 2048), [what]);
        if (i >= 2) times.push(ms); // the first runs warm the code up
      }
      times.sort((a, b) => a - b);
      figures.push({
        name: `${what === 'grid' ? 'grid view' : 'frame strip'}: first paint 256 × 2048`,
        ms: times[Math.floor(times.length / 2)],
        runs,
        budgetMs: viewsBudgetMs,
      });
    }
    // One redraw of the 3D view after a camera move, as during a drag: ridges of one row, a 16 × 16 grid and an
    // 8 × 8 × 4 cube, each 256 frames of 2048 samples.
    for (const [mode, cols, layers] of [
      ['ridges', undefined, 1],
      ['grid', 16, 1],
      ['cube', 8, 4],
    ]) {
      const times = [];
      for (let i = 0; i < runs + 2; i++) {
        const ms = await page.evaluate(([c, l]) => window.__views.redraw3D(256, 2048, c, l), [cols, layers]);
        if (i >= 2) times.push(ms);
      }
      times.sort((a, b) => a - b);
      figures.push({
        name: `3D view: one redraw, ${mode} 256 × 2048`,
        ms: times[Math.floor(times.length / 2)],
        runs,
        budgetMs: view3DBudgetMs,
      });
    }
    return figures;
  } finally {
    await browser.close();
    server.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) console.log(await viewsFigures());
