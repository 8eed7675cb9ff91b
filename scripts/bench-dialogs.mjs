// The import dialogs as a person uses them, for `make bench`: the page's longest task while the image dialog follows
// ten presses of a slider over a 16 × 8 × 8 volume of 4096-sample frames, and while the morph dialog settles a change
// of its style with six 1,024-frame tables at 16 × 16 × 16, until its preview is painted. In the real workspace in
// Chromium; each figure is the median over a few rounds of the longest task in a round (Chromium's long tasks, 50 ms
// or more, 0 for none).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { openBenchSite } from './bench-editor.mjs';

export const dialogBudgetMs = 100;

const rounds = 3;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Long tasks from now on; `take` answers the longest and the sum since the last take, after a frame and a task more
// so that the observer has been told of the last one.
const watchLongTasks = () => {
  const seen = { longest: 0, total: 0 };
  window.__longTasks = seen;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      seen.longest = Math.max(seen.longest, entry.duration);
      seen.total += entry.duration;
    }
  }).observe({ type: 'longtask' });
};
const takeLongTasks = () =>
  new Promise((done) =>
    requestAnimationFrame(() =>
      setTimeout(() => {
        const { longest, total } = window.__longTasks;
        window.__longTasks.longest = 0;
        window.__longTasks.total = 0;
        done({ longest, total });
      }, 0),
    ),
  );

async function openWorkspace(site) {
  const page = await site.browser.newPage({ viewport: { width: 1280, height: 820 } });
  page.on('pageerror', (e) => console.error(`The page failed: ${e.message}`));
  await page.goto(site.url(''));
  await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor({ timeout: 60_000 });
  return page;
}

/** A 2048 × 512 picture of bands and blocks, as PNG bytes drawn by the page. */
const picture = () =>
  (async () => {
    const canvas = new OffscreenCanvas(2048, 512);
    const ctx = canvas.getContext('2d');
    const gradient = ctx.createLinearGradient(0, 0, 2048, 512);
    gradient.addColorStop(0, '#102040');
    gradient.addColorStop(0.5, '#f0c080');
    gradient.addColorStop(1, '#203010');
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, 2048, 512);
    for (let k = 0; k < 200; k++) {
      ctx.fillStyle = `hsl(${k * 37} 60% ${30 + (k % 50)}%)`;
      ctx.fillRect((k * 97) % 2048, (k * 53) % 512, 40, 30);
    }
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  })();

async function imageDialog(site) {
  const page = await openWorkspace(site);
  const bytes = await page.evaluate(picture);
  const built = [];
  page.on('console', (m) => {
    if (m.text().startsWith('Image bench.png: built 1024 frames')) built.push(m.text());
  });
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'New' }).click();
  await page.getByRole('menuitem', { name: /^Image/ }).click();
  await (await chooser).setFiles({ name: 'bench.png', mimeType: 'image/png', buffer: Buffer.from(bytes) });
  const dialog = page.getByRole('dialog', { name: 'Import image “bench.png”' });
  await dialog.getByText('64 frames × 2048 samples').waitFor({ timeout: 60_000 });
  // 16 lines of the picture, a contrast sweep of 8 and a brightness sweep of 8, at 4096 samples.
  await dialog.getByRole('combobox', { name: 'X · columns steps' }).selectOption('16');
  await dialog.getByRole('button', { name: 'Volume' }).click();
  await dialog.getByRole('combobox', { name: 'Z · layers steps' }).selectOption('8');
  await dialog.getByRole('combobox', { name: 'Frame size' }).selectOption('4096');
  await dialog.getByText('16 × 8 × 8 × 4096 samples').waitFor({ timeout: 60_000 });
  await page.evaluate(watchLongTasks);
  const slider = dialog.getByRole('slider', { name: 'Contrast' });
  const longest = [];
  const held = [];
  const settled = [];
  for (let round = 0; round < rounds; round++) {
    await page.evaluate(takeLongTasks);
    const before = built.length;
    for (let i = 0; i < 10; i++) await slider.press(round % 2 === 0 ? 'ArrowRight' : 'ArrowLeft');
    const value = round % 2 === 0 ? '1.1' : '1';
    if ((await slider.inputValue()) !== value) throw new Error(`The contrast is ${await slider.inputValue()}, not ${value}`);
    // Until the last value's frames are built and a frame more has drawn them.
    const until = Date.now() + 60_000;
    while (built.length === before && Date.now() < until) await page.waitForTimeout(20);
    settled.push(Number(/ (\d+) ms after the change/.exec(built.at(-1))?.[1] ?? NaN));
    const tasks = await page.evaluate(takeLongTasks);
    longest.push(tasks.longest);
    held.push(tasks.total);
  }
  await page.close();
  return {
    name: 'image dialog, 16 × 8 × 8 × 4096: ten slider presses, longest task',
    ms: median(longest),
    note:
      `median of ${rounds} rounds: ${longest.map((t) => t.toFixed(0)).join(' ')} ms; long tasks in all ` +
      `${held.map((t) => t.toFixed(0)).join(' ')} ms; the last value built ${settled.join(' ')} ms after its press`,
  };
}

/** A mono 32-bit float WAV of `frames` frames of 2048 samples with the frame-size tag: a sweep of harmonics. */
function tableFile(frames, seed) {
  const size = 2048;
  const samples = new Float32Array(frames * size);
  for (let f = 0; f < frames; f++) {
    const h = 1 + ((f * (seed + 1)) % 24);
    for (let t = 0; t < size; t++) {
      const phase = (2 * Math.PI * t) / size;
      samples[f * size + t] = 0.6 * Math.sin(phase * (seed + 1)) + (0.3 * Math.sin(phase * h)) / (1 + f / frames);
    }
  }
  const clm = Buffer.from(`<!>${size} 10000000 wavetable (Lumatrope)`, 'latin1');
  const data = Buffer.from(samples.buffer);
  const chunk = (id, body) => {
    const head = Buffer.alloc(8);
    head.write(id, 0, 'latin1');
    head.writeUInt32LE(body.length, 4);
    return Buffer.concat([head, body, Buffer.alloc(body.length % 2)]);
  };
  const fmt = Buffer.alloc(16);
  fmt.writeUInt16LE(3, 0);
  fmt.writeUInt16LE(1, 2);
  fmt.writeUInt32LE(44100, 4);
  fmt.writeUInt32LE(44100 * 4, 8);
  fmt.writeUInt16LE(4, 12);
  fmt.writeUInt16LE(32, 14);
  const body = Buffer.concat([Buffer.from('WAVE', 'latin1'), chunk('fmt ', fmt), chunk('clm ', clm), chunk('data', data)]);
  const head = Buffer.alloc(8);
  head.write('RIFF', 0, 'latin1');
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body]);
}

async function morphDialog(site) {
  const page = await openWorkspace(site);
  await page.getByRole('button', { name: 'New' }).click();
  await page.getByRole('menuitem', { name: /^Morph between tables/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Morph between tables' });
  await dialog.getByText('Add at least two tables to morph between.').waitFor({ timeout: 60_000 });
  const chooser = page.waitForEvent('filechooser');
  await dialog.getByRole('button', { name: 'Wavetable file' }).click();
  const files = Array.from({ length: 6 }, (_, k) => ({
    name: `source ${k + 1}.wav`,
    mimeType: 'audio/wav',
    buffer: tableFile(1024, k),
  }));
  await (await chooser).setFiles(files);
  await dialog.getByRole('listitem').nth(5).getByText('1024 frames').waitFor({ timeout: 120_000 });
  await dialog.getByRole('combobox', { name: 'Columns' }).selectOption('16');
  await dialog.getByRole('combobox', { name: 'Rows' }).selectOption('16');
  await dialog.getByRole('combobox', { name: 'Layers' }).selectOption('16');
  const note = dialog.getByText('16 × 16 × 16 volume · 6 tables');
  await note.waitFor({ timeout: 120_000 });
  await page.evaluate(watchLongTasks);
  const longest = [];
  const settled = [];
  for (let round = 0; round < rounds; round++) {
    await page.evaluate(takeLongTasks);
    // Spectral, the slower of the two, in the rounds that count; a round of crossfade between them.
    await dialog.getByRole('radio', { name: 'Crossfade' }).click();
    await note.waitFor({ timeout: 120_000 });
    await page.evaluate(takeLongTasks);
    const t1 = Date.now();
    await dialog.getByRole('radio', { name: 'Spectral' }).click();
    await note.waitFor({ timeout: 120_000 });
    settled.push(Date.now() - t1);
    longest.push((await page.evaluate(takeLongTasks)).longest);
  }
  await page.close();
  return {
    name: 'morph dialog, six 1,024-frame tables at 16 × 16 × 16: a change, longest task',
    ms: median(longest),
    note: `spectral, median of ${rounds}: ${longest.map((t) => t.toFixed(0)).join(' ')} ms; settled and painted in ${settled.join(' ')} ms`,
  };
}

/**
 * The same in the desktop window: the test build with its real page under Xvfb, driven by
 * scripts/bench-dialogs-driver.js from the page's start, which logs its figures as one line.
 */
function desktopRun(program, limitMs = 900_000) {
  const home = mkdtempSync(join(tmpdir(), 'lumatrope-dialogs-bench-'));
  const script = join(home, 'driver.js');
  writeFileSync(
    script,
    `${readFileSync(resolve(import.meta.dirname, 'bench-dialogs-driver.js'), 'utf8')}\nwindow.__dialogsBench.desktop();\n`,
  );
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1400x1000x24', program], {
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      LUMATROPE_TEST_SCRIPT: script,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let out = '';
  let errors = '';
  return new Promise((done, fail) => {
    const end = (settle) => {
      clearTimeout(timer);
      // xvfb-run's group: the X server, the program and its web processes.
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        // Already gone.
      }
      child.once('close', () => {
        rmSync(home, { recursive: true, force: true });
        settle();
      });
    };
    const timer = setTimeout(() => end(() => fail(new Error(`no figures from the desktop window\n${errors.slice(-2000)}`))), limitMs);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      for (const line of out.split('\n')) {
        const figures = line.indexOf('dialogs bench figures ');
        if (figures >= 0) return end(() => done(JSON.parse(line.slice(figures + 'dialogs bench figures '.length))));
        const failed = line.indexOf('dialogs bench failed ');
        if (failed >= 0) return end(() => fail(new Error(`the desktop window's dialogs bench failed: ${line.slice(failed + 21)}`)));
      }
    });
    child.stderr.on('data', (chunk) => (errors += chunk));
  });
}

export async function desktopDialogFigures(build) {
  const program = resolve(build, 'host/lumatrope_test_workspace');
  if (!existsSync(program)) return [];
  const { image, morph } = await desktopRun(program);
  const list = (v) => v.map((t) => t.toFixed(0)).join(' ');
  return [
    {
      name: 'image dialog, 16 × 8 × 8 × 4096: ten slider steps, longest task, desktop window',
      ms: median(image),
      note: `the longest gap of a message probe, median of ${image.length} rounds: ${list(image)} ms`,
    },
    {
      name: 'morph dialog, six 1,024-frame tables at 16 × 16 × 16: a change, longest task, desktop window',
      ms: median(morph),
      note: `spectral, the longest gap of a message probe, median of ${morph.length}: ${list(morph)} ms`,
    },
  ];
}

export async function dialogFigures(build, { rebuild = true } = {}) {
  const site = await openBenchSite(build, { rebuild, keep: 'index.html' });
  try {
    return [await imageDialog(site), await morphDialog(site)];
  } finally {
    await site.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const build = resolve(process.argv[2] ?? 'build');
  const figures =
    process.argv[3] === 'desktop'
      ? await desktopDialogFigures(build)
      : await dialogFigures(build, { rebuild: process.argv[3] !== 'keep' });
  for (const f of figures) console.log(f.name, `${f.ms.toFixed(2)} ms`, `(budget ${dialogBudgetMs} ms)`, f.note);
}
