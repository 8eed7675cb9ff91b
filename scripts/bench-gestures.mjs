// Gestures over many selected frames for `make bench`, in Chromium through the gestures test page: the page's
// whole work for one pointer move of a pencil stroke and of a harmonics drag, and one update of the Edit
// panel's slider, the frame editor's repaint and the audio engine's share included; and how long after the
// last move the new frames are heard (the synth core renders them on a thread of its own, as the worklet does);
// and the first note on a new engine fed as the workspace feeds it.
import { resolve } from 'node:path';
import { openBenchSite } from './bench-editor.mjs';

export const gestureBudgets = { 256: 8, 1024: 16 };
export const sliderBudgetPerSecond = 20;
export const followBudgetMs = 100;
export const firstPlayBudgetMs = 15;

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

/** Runs one gesture of `kind` over `count` selected frames; the per-move times and the engine's lag after it. */
async function gesture(browser, url, kind, count, attribute = 10) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 520 } });
  try {
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    await page.evaluate((count) => window.__gestures.load(count), count);
    const canvas = page.getByRole('img', { name: 'Frame editor' });
    const box = await canvas.boundingBox();
    if (kind === 'pencil') {
      // A real press, so the editor holds the pointer and its stroke as a person's would.
      await page.mouse.move(box.x + 40, box.y + box.height / 2);
      await page.mouse.down();
    }
    const result = await page.evaluate(
      async ([kind, attribute]) => {
        const { tableDoc, posted, heard, flushSync, page: editorPage, HarmonicsDrag, FilterGesture } = window.__gestures;
        const el = document.querySelector('canvas');
        const r = el.getBoundingClientRect();
        const ctx = el.getContext('2d');
        const settle = () => {
          flushSync();
          editorPage.redrawNow();
          // Reading a pixel back makes the canvas finish its drawing inside the timed span.
          ctx.getImageData(0, 0, 1, 1);
        };
        const moves = 40;
        const times = [];
        let step;
        let end = () => {};
        if (kind === 'pencil') {
          step = (k) => {
            const phase = (k % 30) / 30;
            const x = r.left + 30 + (r.width - 60) * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
            const y = r.top + r.height / 2 + Math.sin(k / 7) * r.height * 0.3;
            el.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: x, clientY: y, bubbles: true }));
          };
        } else if (kind === 'harmonics') {
          const drag = new HarmonicsDrag(tableDoc);
          const at = (k) => ({ px: 10 + ((k * 7) % 460), py: 40 + 30 * Math.sin(k / 5), w: 480, h: 200 });
          drag.press(at(0), 'level', 48);
          step = (k) => drag.move(at(k + 1));
          end = () => drag.end();
        } else {
          const slider = new FilterGesture(tableDoc);
          step = (k) => {
            slider.input(((k % 20) - 10) / 10, attribute);
            slider.flush();
          };
          end = () => slider.finish();
        }
        for (let k = 0; k < moves; k++) {
          const t0 = performance.now();
          step(k);
          settle();
          if (k >= 5) times.push(performance.now() - t0);
        }
        const last = performance.now();
        const before = posted.length;
        const heardBefore = heard.length;
        end();
        // The engine sends the gesture's frames once the moves pause, and the synth core renders them; wait for
        // that, within a bound.
        const isChange = (p) => p.type === 'frames' || p.type === 'frame';
        while (!heard.slice(heardBefore).some(isChange) && performance.now() - last < 2000) {
          await new Promise((ok) => setTimeout(ok, 1));
        }
        const sent = posted.slice(before).find(isChange);
        const rendered = heard.slice(heardBefore).find(isChange);
        return { times, sent: sent ? sent.at - last : Infinity, follow: rendered ? rendered.at - last : Infinity };
      },
      [kind, attribute],
    );
    if (kind === 'pencil') await page.mouse.up();
    return result;
  } finally {
    await context.close();
  }
}

/**
 * The first note on a new engine fed as the workspace feeds it, its table's mip sets made by the feed's workers
 * beforehand: the median over new engines, the first rounds left out while the page's code warms up.
 */
async function firstPlayFigure(browser, url, count = 256) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 520 } });
  try {
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    const times = await page.evaluate((count) => window.__gestures.firstPlays(count, 12), count);
    return { name: `audio engine first play ${count} × 2048`, ms: median(times.slice(2)), runs: times.length - 2 };
  } finally {
    await context.close();
  }
}

export async function gestureFigures(build, { rebuild = true } = {}) {
  const site = await openBenchSite(build, { rebuild, keep: 'tests/pages/gestures.html' });
  const { browser } = site;
  try {
    const url = site.url('tests/pages/gestures.html');
    const figures = [];
    // The slider on a gain attribute (Low-pass) and on a phase one (Dispersion), whose work differs.
    const gestures = [
      { kind: 'pencil', name: 'pencil move' },
      { kind: 'harmonics', name: 'harmonics drag' },
      { kind: 'slider', name: 'Edit panel slider', attribute: 10 },
      { kind: 'slider', name: 'Edit panel slider on Dispersion', attribute: 13 },
    ];
    for (const { kind, name, attribute } of gestures) {
      for (const count of [256, 1024]) {
        if (kind === 'slider' && count !== 1024) continue;
        const runs = [];
        for (let i = 0; i < 3; i++) runs.push(await gesture(browser, url, kind, count, attribute));
        const ms = median(runs.map((run) => median(run.times)));
        const follow = median(runs.map((run) => run.follow));
        const sent = median(runs.map((run) => run.sent));
        const budgetMs = kind === 'slider' ? 1000 / sliderBudgetPerSecond : gestureBudgets[count];
        const rate = kind === 'slider' ? `, ${(1000 / ms).toFixed(1)} updates a second` : '';
        figures.push({
          name: `${name}, ${count} targets of 2048`,
          ms,
          budgetMs,
          note: `median of ${runs.length} × 35 moves${rate}; sound follows in ${follow.toFixed(0)} ms (≤ ${followBudgetMs})`,
          follow,
          sent,
        });
      }
    }
    return { figures, firstPlay: await firstPlayFigure(browser, url) };
  } finally {
    await site.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const build = resolve(process.argv[2] ?? 'build');
  const { figures, firstPlay } = await gestureFigures(build, { rebuild: process.argv[3] !== '--no-build' });
  for (const f of figures) console.log(f.name, `${f.ms.toFixed(2)} ms`, `(budget ${f.budgetMs.toFixed(0)} ms)`, f.note);
  console.log(firstPlay.name, `${firstPlay.ms.toFixed(2)} ms`, `median of ${firstPlay.runs}`);
}
