// The image import's figure for `make bench`: a 2048-pixel-wide picture made into 256 frames of 2048 samples, in
// Chromium through the image worker's test page: the luma map asked of the worker holding the decoded picture,
// then the frames built from it on the page's thread, the median of several runs.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium } from 'playwright-core';

export const imageBudgetMs = 100;

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
};

function serve(dist) {
  const server = createServer((req, res) => {
    const file = join(dist, normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)));
    if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) return void res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

export async function imageFigures(build, runs = 9) {
  const root = resolve(import.meta.dirname, '..');
  // Its own folder, so a bench never replaces the pages a running browser test is serving.
  const dist = resolve(build, 'dist-bench');
  execFileSync('npx', ['vite', 'build', '--mode', 'e2e', '--outDir', dist, '--logLevel', 'warn'], { cwd: root, stdio: 'inherit' });
  const server = await serve(dist);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/tests/pages/image.html`);
    await page.waitForSelector('body[data-ready]', { state: 'attached' });
    const { ms, lumaMs } = await page.evaluate((runs) => window.__image.toTable(2048, 256, 2048, runs), runs);
    return [
      { name: 'image to table: 2048 px wide → 256 × 2048', ms, runs, note: `median of ${runs}, luma map ${lumaMs.toFixed(1)} ms` },
    ];
  } finally {
    await browser.close();
    server.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const f of await imageFigures(resolve(process.argv[2] ?? 'build')))
    console.log(f.name, `${f.ms.toFixed(2)} ms`, `(budget ${imageBudgetMs} ms)`, f.note);
}
