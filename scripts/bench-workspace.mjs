// The workspace as it opens, for `make bench`, in Chromium: the built start page with its root component and every
// view shown, at 1400 × 900, a table of 256 and of 1,024 frames of 2048 dropped on it and every frame selected.
// A pencil stroke, a harmonics drag and the Edit panel's Amount slider, one move a frame: the time each move holds
// the page's thread (median, 90th percentile) and the longest task; how long after the release the synthesiser
// holds the mip sets of every final frame; and the transport scanning the table in 10 s with follow selection: the longest task and how
// many frames the strip's current frame lags the scan's. The page side is scripts/bench-workspace-driver.js.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { openBenchSite } from './bench-editor.mjs';

export const workspaceBudgets = { medianMs: 16.7, p90Ms: 33, taskMs: 50, followMs: 100, lagFrames: 2, paintedFps: 15 };
export const workspaceCounts = [256, 1024];

const driver = readFileSync(resolve(import.meta.dirname, 'bench-workspace-driver.js'), 'utf8');

/** One fresh page of the workspace with a table of `count` frames, every one selected, the transport playing. */
async function openWorkspace(browser, url, count) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(driver);
  await page.goto(url);
  await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor({ timeout: 60_000 });
  // The gestures are timed with a note sounding and every frame selected: the scan starts later, on its own.
  await page.getByRole('checkbox', { name: 'with transport' }).uncheck();
  await page.evaluate((count) => window.__workspaceBench.load(count), count);
  // A real click, so the page's audio may start.
  await page.getByRole('button', { name: 'Play', exact: true }).click();
  await page.getByRole('button', { name: 'Stop', exact: true }).waitFor();
  await page.waitForTimeout(500);
  return { context, page, errors };
}

/** A drag on the canvas `name` with a real press and release around the page's own moves. */
async function canvasDrag(page, kind, name) {
  const box = await page.evaluate((name) => window.__workspaceBench.boxOf(name), name);
  await page.mouse.move(box.x + 20, box.y + box.height / 2);
  await page.mouse.down();
  const result = await page.evaluate(([kind, name]) => window.__workspaceBench.drag(kind, name), [kind, name]);
  await page.mouse.up();
  return page.evaluate((result) => window.__workspaceBench.released(result), result);
}

/** Every figure for one table of `count` frames, on one page. */
async function workspaceRun(browser, url, count) {
  const { context, page, errors } = await openWorkspace(browser, url, count);
  try {
    const pencil = await canvasDrag(page, 'pencil', 'Frame editor');
    const slider = await page.evaluate(() => window.__workspaceBench.slider());
    await page.evaluate(() => window.__workspaceBench.showHarmonics());
    const harmonics = await canvasDrag(page, 'harmonics', 'Harmonics editor');
    const scan = await page.evaluate((count) => window.__workspaceBench.scan(count), count);
    if (errors.length) throw new Error(`The workspace failed: ${errors.join('; ')}`);
    return { pencil, slider, harmonics, scan };
  } finally {
    await context.close();
  }
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

/** The figures of `runs` runs per count, each its median over the runs, as rows for the bench's table. */
export function workspaceRows(runsByCount, where) {
  const { medianMs, p90Ms, taskMs, followMs, lagFrames, paintedFps } = workspaceBudgets;
  const rows = [];
  const names = { pencil: 'pencil move', harmonics: 'harmonics drag', slider: 'Edit Amount slider' };
  for (const [count, runs] of runsByCount) {
    for (const kind of ['pencil', 'harmonics', 'slider']) {
      const of = (key) => median(runs.map((r) => r[kind][key]));
      const name = `workspace ${where}: ${names[kind]}, all ${count}`;
      const p90 = of('p90');
      const longest = of('longest');
      const note = `median of ${runs.length} × ${runs[0][kind].moves} moves; p90 ${p90.toFixed(1)} ms (≤ ${p90Ms}), longest task ${longest.toFixed(0)} ms (≤ ${taskMs})`;
      rows.push({ name, ms: of('median'), budgetMs: medianMs, note });
      rows.push({
        name: `${name}: sound follows`,
        ms: of('follow'),
        budgetMs: followMs,
        note: 'the release to the synthesiser holding every final frame’s mip set (by checksum)',
      });
    }
    const scanOf = (key) => median(runs.map((r) => r.scan[key]));
    const name = `workspace ${where}: scan of all ${count} in 10 s`;
    // In the desktop window the strip's figures are read from snapshots of the window: the frame it paints as
    // current, its label and outline found there; in Chromium from the page's own marks.
    const painted = runs[0].scan.painted;
    const lag = `the strip's ${painted ? 'painted ' : ''}frame lags the scan's by ${scanOf('lagMedian').toFixed(1)} (p90 ${scanOf('lagP90').toFixed(1)}, most ${scanOf('lagMax').toFixed(1)}) frames (≤ ${lagFrames})`;
    rows.push({
      name,
      ms: scanOf('longest'),
      budgetMs: taskMs,
      note: `longest task (a 0 ms timer's longest gap ${scanOf('timerGap').toFixed(0)} ms); ${lag}; ${scanOf('fps').toFixed(0)} frames a second`,
    });
    if (painted) {
      const fps = scanOf('paintedFps');
      rows.push({
        name: `${name}: time between painted steps of the strip`,
        ms: fps > 0 ? 1000 / fps : Infinity,
        budgetMs: 1000 / paintedFps,
        note: `${fps.toFixed(1)} a second (≥ ${paintedFps}) with the current frame's label and outline painted, in ${scanOf('showing')} of ${scanOf('snapshots')} snapshots`,
      });
    }
  }
  return rows;
}

export async function workspaceFigures(build, { rebuild = true, runs = 3 } = {}) {
  const site = await openBenchSite(build, { rebuild, keep: 'index.html' });
  try {
    const url = site.url('');
    const byCount = [];
    for (const count of workspaceCounts) {
      const all = [];
      for (let i = 0; i < runs; i++) all.push(await workspaceRun(site.browser, url, count));
      byCount.push([count, all]);
    }
    return workspaceRows(byCount, 'in Chromium');
  } finally {
    await site.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const build = resolve(process.argv[2] ?? 'build');
  const rows = await workspaceFigures(build, { rebuild: process.argv[3] !== '--no-build', runs: Number(process.env.RUNS ?? 3) });
  for (const r of rows) console.log(r.name.padEnd(60), `${r.ms.toFixed(2)} ms`.padStart(10), `(budget ${r.budgetMs} ms)`, r.note);
}
