// A linked folder's scan for `make bench`: the page's longest task while the Export dialog scans a Polyend Tracker
// card holding one 384-frame table, which the scan decodes and converts to compare with the files there. In the
// real workspace in Chromium, under a fake desktop bridge that serves the card from memory; a new page each run, so
// every scan starts with nothing known; the median of the runs.
import { resolve } from 'node:path';
import { openBenchSite } from './bench-editor.mjs';

export const scanBudgetMs = 100;

// The host's file service over one card, as the shell serves it: a read answers a token, and the bytes go by
// `fetch` to the shell's scheme in pieces of 4 MiB. Every other command answers nothing.
const fakeCard = `(() => {
  const frames = 384;
  const size = 2048;
  const data = new Int16Array(frames * size);
  for (let i = 0; i < data.length; i++) data[i] = Math.round(Math.sin((i % size) * 0.003 * (1 + ((i / size) | 0) % 7)) * 30000);
  const wav = new Uint8Array(44 + data.byteLength);
  const view = new DataView(wav.buffer);
  const text = (at, s) => [...s].forEach((c, i) => (wav[at + i] = c.charCodeAt(0)));
  text(0, 'RIFF'); view.setUint32(4, 36 + data.byteLength, true); text(8, 'WAVE');
  text(12, 'fmt '); view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
  view.setUint32(24, 44100, true); view.setUint32(28, 88200, true); view.setUint16(32, 2, true); view.setUint16(34, 16, true);
  text(36, 'data'); view.setUint32(40, data.byteLength, true);
  wav.set(new Uint8Array(data.buffer), 44);
  const files = { '/card/Samples/BIG.WAV': wav };
  const folders = ['/card', '/card/Samples'];
  const tokens = new Map();
  let next = 1;
  const base = 'lumatrope://localhost/.transfer/';
  const pageFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = typeof input === 'string' ? input : input.url;
    if (!url.startsWith(base)) return pageFetch(input, init);
    const [token, query] = url.slice(base.length).split('?');
    const bytes = files[tokens.get(token)];
    const offset = Number(query.replace('offset=', ''));
    return new Response(bytes.slice(offset, offset + 4 * 1024 * 1024), { status: 200 });
  };
  const commands = {
    'plugin:fs|read_dir': ({ path }) =>
      Object.keys(files).filter((p) => p.startsWith(path + '/')).map((p) => ({ name: p.slice(path.length + 1), isDirectory: false })),
    'plugin:fs|read_file': ({ path }) => {
      const token = String(next++).padStart(32, '0');
      tokens.set(token, path);
      return { token, size: files[path].length };
    },
    'plugin:fs|exists': ({ path }) => path in files || folders.includes(path),
    'plugin:window|is_focused': () => true,
  };
  window.__LUMATROPE_HOST__ = {
    invoke: async (cmd, args) => (commands[cmd] ? commands[cmd](args ?? {}) : null),
    listen: async () => () => {},
  };
  localStorage.setItem('lumatrope.devices', JSON.stringify([{ id: 'd1', name: 'Polyend Tracker', profileId: 'polyend-tracker', path: '/card' }]));
})();`;

export async function scanFigures(build, runs = 5) {
  const site = await openBenchSite(build);
  const times = [];
  try {
    for (let run = 0; run < runs; run++) {
      const page = await site.browser.newPage({ viewport: { width: 1280, height: 820 } });
      await page.addInitScript(fakeCard);
      page.on('pageerror', (e) => console.error(`The page failed: ${e.message}`));
      await page.goto(site.url(''));
      await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor({ timeout: 60_000 });
      await page.locator('header.top').getByRole('button', { name: 'Export' }).click();
      const dialog = page.getByRole('dialog', { name: 'Export' });
      await dialog.waitFor();
      // Chromium's long tasks (those of 50 ms or more) while the scan runs: the longest is the figure, 0 when there
      // is none. On a loaded machine a task is also stretched by the time its thread waits for a core.
      await page.evaluate(() => {
        const seen = { longest: 0, count: 0 };
        window.__longTasks = seen;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) {
            seen.longest = Math.max(seen.longest, entry.duration);
            seen.count++;
          }
        }).observe({ type: 'longtask' });
      });
      await dialog.getByRole('radio', { name: /^Polyend Tracker / }).click();
      await dialog
        .getByRole('status')
        .getByText(/1 table there/)
        .waitFor({ timeout: 60_000 });
      // A frame and a task more, so the observer has been told of the scan's last task.
      times.push(
        await page.evaluate(
          () => new Promise((done) => requestAnimationFrame(() => setTimeout(() => done(window.__longTasks.longest), 0))),
        ),
      );
      await page.close();
    }
  } finally {
    await site.close();
  }
  times.sort((a, b) => a - b);
  return [
    {
      name: 'linked folder scan, 384 frames: longest task',
      ms: times[Math.floor(times.length / 2)],
      note: `Chromium long tasks (≥ 50 ms, 0 for none), median of ${runs}: ${times.map((t) => t.toFixed(0)).join(' ')} ms`,
    },
  ];
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const f of await scanFigures(resolve(process.argv[2] ?? 'build')))
    console.log(f.name, `${f.ms.toFixed(2)} ms`, `(budget ${scanBudgetMs} ms)`, f.note);
}
