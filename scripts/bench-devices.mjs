// Linked folders for `make bench`, in the real workspace in Chromium under a fake desktop bridge that serves the
// folder from memory, a new page each run so that every scan starts with nothing known, the median of the runs:
// - a scan: the page's longest task while the Export dialog scans a Polyend Tracker card holding one 384-frame
//   table, which the scan decodes and converts to compare with the files there;
// - Convert all over a Serum folder of 20 and of 40 files, from the click to its notice, which should grow in
//   proportion to the files.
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

// A Serum folder of `count` untagged 16-bit tables of 8 frames, each of which Convert all rewrites (tagged, as
// float) without a question. Reads and writes go by the shell's token scheme, as in the real window.
const fakeSerumFolder = (count) => `(() => {
  const size = 2048;
  const data = new Int16Array(8 * size);
  for (let i = 0; i < data.length; i++) data[i] = Math.round(Math.sin((i % size) * 0.003 * (1 + ((i / size) | 0))) * 30000);
  const wav = new Uint8Array(44 + data.byteLength);
  const view = new DataView(wav.buffer);
  const text = (at, s) => [...s].forEach((c, i) => (wav[at + i] = c.charCodeAt(0)));
  text(0, 'RIFF'); view.setUint32(4, 36 + data.byteLength, true); text(8, 'WAVE');
  text(12, 'fmt '); view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
  view.setUint32(24, 44100, true); view.setUint32(28, 88200, true); view.setUint16(32, 2, true); view.setUint16(34, 16, true);
  text(36, 'data'); view.setUint32(40, data.byteLength, true);
  wav.set(new Uint8Array(data.buffer), 44);
  const files = {};
  for (let i = 0; i < ${count}; i++) files['/synth/Serum/table ' + i + '.wav'] = wav;
  const folders = ['/synth', '/synth/Serum'];
  const tokens = new Map();
  let next = 1;
  const ticket = (transfer) => {
    const token = String(next++).padStart(32, '0');
    tokens.set(token, transfer);
    return token;
  };
  const base = 'lumatrope://localhost/.transfer/';
  const pageFetch = window.fetch.bind(window);
  window.fetch = async (input, init = {}) => {
    const url = typeof input === 'string' ? input : input.url;
    if (!url.startsWith(base)) return pageFetch(input, init);
    const [token, query] = url.slice(base.length).split('?');
    const transfer = tokens.get(token);
    const offset = Number(query.replace('offset=', ''));
    if ((init.method ?? 'GET').toUpperCase() === 'GET') {
      const bytes = files[transfer.path];
      return new Response(bytes.slice(offset, offset + 4 * 1024 * 1024), { status: 200 });
    }
    transfer.pieces.push(init.body.slice());
    transfer.received += init.body.length;
    if (transfer.received >= transfer.size) {
      const whole = new Uint8Array(transfer.received);
      let at = 0;
      for (const piece of transfer.pieces) whole.set(piece, (at += piece.length) - piece.length);
      files[transfer.path] = whole;
    }
    return new Response('', { status: 200 });
  };
  const commands = {
    'plugin:fs|read_dir': ({ path }) =>
      Object.keys(files).filter((p) => p.startsWith(path + '/')).map((p) => ({ name: p.slice(path.length + 1), isDirectory: false })),
    'plugin:fs|read_file': ({ path }) => ({ token: ticket({ path }), size: files[path].length }),
    'plugin:fs|write_file': ({ path, size }) => ({ token: ticket({ path, size, received: 0, pieces: [] }) }),
    'plugin:fs|mkdir': () => null,
    'plugin:fs|exists': ({ path }) => path in files || folders.includes(path),
    'plugin:window|is_focused': () => true,
  };
  window.__LUMATROPE_HOST__ = {
    invoke: async (cmd, args) => (commands[cmd] ? commands[cmd](args ?? {}) : null),
    listen: async () => () => {},
  };
  localStorage.setItem('lumatrope.devices', JSON.stringify([{ id: 'd1', name: 'Serum / Serum 2', profileId: 'serum', path: '/synth/Serum' }]));
})();`;

/** How much longer than twice the time for 20 files Convert all may take for 40: it grows in proportion. */
export const convertGrowthBudget = 2.3;

async function convertAllRun(site, count) {
  const page = await site.browser.newPage({ viewport: { width: 1280, height: 820 } });
  try {
    await page.addInitScript(fakeSerumFolder(count));
    page.on('pageerror', (e) => console.error(`The page failed: ${e.message}`));
    await page.goto(site.url(''));
    await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor({ timeout: 60_000 });
    await page.locator('header.top').getByRole('button', { name: 'Export' }).click();
    const dialog = page.getByRole('dialog', { name: 'Export' });
    await dialog.waitFor();
    await dialog.getByRole('radio', { name: /^Serum \/ Serum 2 / }).click();
    const status = dialog.getByRole('status');
    await status.getByText(new RegExp(`${count} need converting`)).waitFor({ timeout: 60_000 });
    const notice = page.getByRole('status').getByText(`Converted ${count} files in Serum / Serum 2`, { exact: true });
    const start = Date.now();
    await status.getByRole('button', { name: 'Convert all' }).click();
    await notice.waitFor({ timeout: 600_000 });
    return Date.now() - start;
  } finally {
    await page.close();
  }
}

export async function convertAllFigures(build, runs = 3) {
  const site = await openBenchSite(build, { rebuild: false, keep: 'index.html' });
  const figures = {};
  try {
    for (const count of [20, 40]) {
      const times = [];
      for (let run = 0; run < runs; run++) times.push(await convertAllRun(site, count));
      times.sort((a, b) => a - b);
      figures[count] = { ms: times[Math.floor(times.length / 2)], times };
    }
  } finally {
    await site.close();
  }
  const note = (count) => `Chromium, click to notice, median of ${runs}: ${figures[count].times.join(' ')} ms`;
  return [
    { name: 'Convert all, 20 files', ms: figures[20].ms, budgetMs: NaN, note: note(20) },
    {
      name: 'Convert all, 40 files',
      ms: figures[40].ms,
      budgetMs: convertGrowthBudget * figures[20].ms,
      note: `${note(40)}; budget ${convertGrowthBudget} × the 20 files' time`,
    },
  ];
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const build = resolve(process.argv[2] ?? 'build');
  for (const f of await scanFigures(build)) console.log(f.name, `${f.ms.toFixed(2)} ms`, `(budget ${scanBudgetMs} ms)`, f.note);
  for (const f of await convertAllFigures(build))
    console.log(f.name, `${f.ms.toFixed(2)} ms`, `(budget ${f.budgetMs.toFixed(2)} ms)`, f.note);
}
