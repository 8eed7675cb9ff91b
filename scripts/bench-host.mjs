// A large table from an audio-plugin host, in Chromium through Playwright: a 1,024 × 2,048 "table" message, from
// the plugin host's call of `receive` to the end of the first frame that shows the table (its header names the
// new shape and that frame has been painted), in the real workspace under a fake plugin host; the median of 5 runs.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium } from 'playwright-core';

export const hostTableBudgetMs = 300;

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

function serve(dist) {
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

// The plugin host keeps only what it needs to know that an echo came: the type and the length of each message.
const fakePluginHost = `window.__sent = [];
  window.__LUMATROPE_PLUGIN__ = true;
  window.ipc = { postMessage: (text) => window.__sent.push({ type: /"type":"([a-z]+)"/.exec(text)?.[1], length: text.length }) };`;

export async function hostTableFigures(build, runs = 5) {
  const root = resolve(import.meta.dirname, '..');
  const dist = resolve(build, 'dist-bench');
  execFileSync('npx', ['vite', 'build', '--mode', 'e2e', '--outDir', dist, '--logLevel', 'warn'], { cwd: root, stdio: 'inherit' });
  const server = await serve(dist);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
    await page.addInitScript(fakePluginHost);
    page.on('pageerror', (e) => console.error(`The page failed: ${e.message}`));
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor({ timeout: 60_000 });
    const times = await page.evaluate(async (count) => {
      const encode = (frames, size, seed) => {
        const samples = Float32Array.from({ length: frames * size }, (_, i) =>
          Math.sin((i % size) * 0.003 * (1 + (((i / size) | 0) % 7)) + seed),
        );
        const bytes = new Uint8Array(samples.buffer);
        let binary = '';
        for (let i = 0; i < bytes.length; i += 32768) binary += String.fromCharCode(...bytes.subarray(i, i + 32768));
        return btoa(binary);
      };
      const receive = (message) => window.__ltPlugin.receive(message);
      const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const echoed = async (from) => {
        while (!window.__sent.slice(from).some((m) => m.type === 'table')) await frames();
      };
      const shape = () => document.querySelector('[title$=" samples"]')?.getAttribute('title');
      // The host's state first, so the gate is open and every table goes back to the host as in use.
      receive({ type: 'init', name: 'Host', table: { frameSize: 256, data: encode(4, 256, 0) }, position: [0, 0, 0] });
      await echoed(0);
      const small = encode(8, 256, 1);
      const times = [];
      for (let run = 0; run <= count; run++) {
        // Back to a small table in between, so that every large one is a new shape, as a preset change is.
        let from = window.__sent.length;
        receive({ type: 'table', name: 'Small', table: { frameSize: 256, data: small } });
        await echoed(from);
        await frames();
        const message = {
          type: 'table',
          name: 'Large',
          table: { frameSize: 2048, rows: 1, layers: 1, data: encode(1024, 2048, run) },
        };
        from = window.__sent.length;
        const ms = await new Promise((done) => {
          const t0 = performance.now();
          receive(message);
          // A frame callback runs before its paint; a task it queues runs once the frame is on the screen.
          requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
        });
        if (shape() !== '1024 frames of 2048 samples') throw new Error(`The large table was not shown: ${shape()}`);
        await echoed(from);
        // The first run warms the code up.
        if (run > 0) times.push(ms);
      }
      return times;
    }, runs);
    times.sort((a, b) => a - b);
    return [{ name: 'plugin host: 1024 × 2048 table to the screen', ms: times[Math.floor(times.length / 2)], runs }];
  } finally {
    await browser.close();
    server.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const f of await hostTableFigures(resolve(process.argv[2] ?? 'build')))
    console.log(f.name, `${f.ms.toFixed(1)} ms`, `(budget ${hostTableBudgetMs} ms)`, `median of ${f.runs}`);
}
