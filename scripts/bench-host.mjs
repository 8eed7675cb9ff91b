// A large table from an audio-plugin host, in Chromium through Playwright: a 1,024 × 2,048 "table" message, from
// the plugin host's call of `receive` to the end of the first frame that shows the table (its header names the
// new shape and that frame has been painted), in the real workspace under a fake plugin host; the median of 5 runs.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { openBenchSite } from './bench-editor.mjs';

export const hostTableBudgetMs = 300;

// The plugin host keeps only what it needs to know that an echo came: the type and the length of each message.
const fakePluginHost = `window.__sent = [];
  window.__LUMATROPE_PLUGIN__ = true;
  window.ipc = { postMessage: (text) => window.__sent.push({ type: /"type":"([a-z]+)"/.exec(text)?.[1], length: text.length }) };`;

export async function hostTableFigures(build, runs = 5) {
  const site = await openBenchSite(build);
  const { browser } = site;
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
    await page.addInitScript(fakePluginHost);
    page.on('pageerror', (e) => console.error(`The page failed: ${e.message}`));
    await page.goto(site.url(''));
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
    await site.close();
  }
}

// The desktop window's main loop under Xvfb while the page works on the window's thread, timed from outside by
// _NET_WM_PING round trips or by a 1 ms timer's longest gap: a 100,000-option popup closed by a click on one of its
// items, a 10 s flood of log calls of every kind, and a call of 100 MB that the host refuses by its size (WebKitGTK
// reads it whole on the main loop before the host sees it, so it has no budget; the README gives the figures), as
// the machine is and with every core kept busy. Nothing when the bench program is not built.
export function loopFigures(build) {
  const bench = resolve(build, 'host/lumatrope_loop_bench');
  if (!existsSync(bench)) return [];
  const t = JSON.parse(
    execFileSync('xvfb-run', ['-a', bench, resolve(build, 'host/lumatrope_test_shows')], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'inherit'],
    }),
  );
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const { logFlood: flood } = t;
  return [
    {
      name: 'main loop stall, a popup of 100,000 options closed by a click',
      ms: t.popupClose.stallMs,
      budgetMs: 100,
      note: 'one run; the longest ping round trip over 3 s from the click',
    },
    {
      name: 'main loop stall, a 10 s flood of log calls',
      ms: flood.probe.stallMs,
      budgetMs: 50,
      note: `longest gap of a 1 ms timer; ${flood.pingsOver50} ping round trips over 50 ms; ${flood.probe.last + 1} records`,
    },
    ...[
      ['main loop stall, a 100 MB call refused by its size', t.largeCall],
      ['main loop stall, a 100 MB call refused by its size, every core busy', t.largeCallLoaded],
    ].map(([name, { stallsMs }]) => ({
      name,
      ms: median(stallsMs),
      budgetMs: NaN,
      note: `median of ${stallsMs.length}, longest ${Math.max(...stallsMs).toFixed(0)} ms; no budget`,
    })),
  ];
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const f of await hostTableFigures(resolve(process.argv[2] ?? 'build')))
    console.log(f.name, `${f.ms.toFixed(1)} ms`, `(budget ${hostTableBudgetMs} ms)`, `median of ${f.runs}`);
}
