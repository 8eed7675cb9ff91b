// The frame editor in the built page, driven with the mouse and the wheel as a person would.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { newContext, painted, poll, useBrowserSite } from './harness';

const site = useBrowserSite();
let context: BrowserContext | undefined;
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

afterEach(async () => {
  await context?.close();
  context = undefined;
});

interface Handles {
  tableDoc: {
    frames: Float32Array[];
    selected: number;
    frameSize: number;
    select(i: number): void;
    setFrame(i: number, frame: Float32Array): void;
    undo(): void;
    capture(): { undo: unknown[] };
  };
  bounds: { selectingRegion: boolean; limitOn: boolean; region: { a: number; b: number } | null; enableLimits(v: number): void };
  zoomWindow: { x0: number; x1: number };
  isZoomed(): boolean;
  resetZoom(): void;
  themeStore: { set(id: string): void };
}

async function open(viewport = { width: 900, height: 420 }, theme = 'midnight'): Promise<Page> {
  context = await newContext(site.browser, { viewport });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(site.url + 'tests/pages/frameEditor.html');
  await page.getByRole('img', { name: 'Frame editor' }).waitFor();
  await page.evaluate((id) => (window as unknown as { __frameEditor: Handles }).__frameEditor.themeStore.set(id), theme);
  expect(errors).toEqual([]);
  return page;
}

const handles = <T>(page: Page, read: (h: Handles) => T): Promise<T> =>
  page.evaluate(`(${read.toString()})(window.__frameEditor)`) as Promise<T>;

/** The canvas box, and the page point of cycle position x at value v (peak 1, 14-pixel margins). */
async function pointOf(page: Page, x: number, v: number): Promise<{ x: number; y: number }> {
  const box = (await page.getByRole('img', { name: 'Frame editor' }).boundingBox())!;
  const peak = await handles(page, (h) => Math.max(1, ...Array.from(h.tableDoc.frames[h.tableDoc.selected], Math.abs)));
  const z = await handles(page, (h) => ({ x0: h.zoomWindow.x0, x1: h.zoomWindow.x1 }));
  const W = box.width - 28;
  const A = (box.height - 28) / 2 / peak;
  return { x: box.x + 14 + ((x - z.x0) / (z.x1 - z.x0)) * W, y: box.y + box.height / 2 - v * A };
}

const sampleAt = (page: Page, x: number) =>
  handles(
    page,
    new Function('h', `const f = h.tableDoc.frames[h.tableDoc.selected]; return f[Math.round(${x} * (f.length - 1))];`) as (
      h: Handles,
    ) => number,
  );

describe('frame editor', () => {
  it('a pencil stroke redraws the frame, leaves one undo step, and one undo restores it', async () => {
    const page = await open();
    const before = await handles(page, (h) => Array.from(h.tableDoc.frames[2]));
    const a = await pointOf(page, 0.2, 0.5);
    const b = await pointOf(page, 0.6, -0.5);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(b.x, b.y, { steps: 3 });
    await page.mouse.up();
    // The stroke's middle lies on the straight line between its ends: the segments leave no gaps.
    expect(await sampleAt(page, 0.4)).toBeCloseTo(0, 1);
    expect(await sampleAt(page, 0.2)).toBeCloseTo(0.5, 1);
    expect(await handles(page, (h) => h.tableDoc.capture().undo.length)).toBe(1);
    await handles(page, (h) => h.tableDoc.undo());
    expect(await handles(page, (h) => Array.from(h.tableDoc.frames[2]))).toEqual(before);
  });

  it('the wheel zooms around the pointer, a sideways wheel pans, and the page never scrolls', async () => {
    const page = await open();
    const p = await pointOf(page, 0.25, 0);
    await page.mouse.move(p.x, p.y);
    await page.mouse.wheel(0, -400);
    await poll(() => handles(page, (h) => h.isZoomed())).toBe(true);
    const z = await handles(page, (h) => ({ ...h.zoomWindow }));
    expect(z.x1 - z.x0).toBeCloseTo(Math.exp(-400 * 0.0015), 6);
    // The position under the pointer stays where it was.
    const box = (await page.getByRole('img', { name: 'Frame editor' }).boundingBox())!;
    expect(z.x0 + ((p.x - box.x - 14) / (box.width - 28)) * (z.x1 - z.x0)).toBeCloseTo(0.25, 2);
    await page.mouse.wheel(200, 0);
    const panned = await handles(page, (h) => ({ ...h.zoomWindow }));
    expect(panned.x0).toBeGreaterThan(z.x0);
    expect(panned.x1 - panned.x0).toBeCloseTo(z.x1 - z.x0, 9);
    expect(await page.evaluate(() => [window.scrollX, window.scrollY])).toEqual([0, 0]);
  });

  it('a region drag confines the next stroke; the limits clip it', async () => {
    const page = await open();
    await handles(page, (h) => {
      h.bounds.selectingRegion = true;
    });
    await poll(() => page.getByRole('img', { name: 'Frame editor' }).getAttribute('title')).toBe(
      'Drag across the wave to set the region',
    );
    const r0 = await pointOf(page, 0.5, 0);
    const r1 = await pointOf(page, 0.75, 0);
    await page.mouse.move(r0.x, r0.y);
    await page.mouse.down();
    await page.mouse.move(r1.x, r1.y, { steps: 4 });
    await page.mouse.up();
    const region = await handles(page, (h) => h.bounds.region);
    expect(region!.a).toBeCloseTo(0.5, 2);
    expect(region!.b).toBeCloseTo(0.75, 2);
    await handles(page, (h) => h.bounds.enableLimits(0.4));
    const before = await sampleAt(page, 0.2);
    const a = await pointOf(page, 0.1, 0.9);
    const b = await pointOf(page, 0.9, 0.9);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(b.x, b.y, { steps: 5 });
    await page.mouse.up();
    expect(await sampleAt(page, 0.2)).toBe(before);
    expect(await sampleAt(page, 0.6)).toBeCloseTo(0.4, 6);
    await page.screenshot({ path: join(shots, 'frame-editor-region-limits.png') });
  });

  // The grid and the ghosts come from a layer kept between redraws; whatever they show must not outlive a change.
  it.each<[string, (h: Handles) => void]>([
    ['a theme switch', (h) => h.themeStore.set('daylight')],
    [
      'a zoom',
      (h) => {
        h.zoomWindow.x0 = 0.1;
        h.zoomWindow.x1 = 0.5;
      },
    ],
    ['another selected frame', (h) => h.tableDoc.select(6)],
    ['a neighbour replaced', (h) => h.tableDoc.setFrame(3, new Float32Array(h.tableDoc.frameSize).fill(-0.5))],
  ])('after %s the canvas shows what a redraw from scratch draws', async (_, change) => {
    const page = await open();
    const canvas = page.getByRole('img', { name: 'Frame editor' });
    const settle = () => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    const keep = (name: string) =>
      canvas.evaluate((c: HTMLCanvasElement, name) => {
        const kept = ((window as unknown as { kept?: Record<string, Uint8ClampedArray> }).kept ??= {});
        kept[name] = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
      }, name);
    const differing = (a: string, b: string) =>
      page.evaluate(
        ([a, b]) => {
          const kept = (window as unknown as { kept: Record<string, Uint8ClampedArray> }).kept;
          let n = 0;
          for (let i = 0; i < kept[a].length; i++) if (kept[a][i] !== kept[b][i]) n++;
          return n;
        },
        [a, b],
      );
    await settle();
    await keep('before');
    await handles(page, change);
    await settle();
    await keep('after');
    expect(await differing('before', 'after')).toBeGreaterThan(0);
    // A resize there and back paints every layer again at the size it had.
    const width = await canvas.evaluate((c: HTMLCanvasElement) => c.width);
    await page.setViewportSize({ width: 940, height: 420 });
    await poll(() => canvas.evaluate((c: HTMLCanvasElement) => c.width)).not.toBe(width);
    await page.setViewportSize({ width: 900, height: 420 });
    await poll(() => canvas.evaluate((c: HTMLCanvasElement) => c.width)).toBe(width);
    await settle();
    await keep('fresh');
    expect(await differing('after', 'fresh')).toBe(0);
  });

  it.each([
    ['midnight', { width: 1280, height: 520 }],
    ['daylight', { width: 420, height: 220 }],
  ])('draws the frame, its ghosts, the curve handles and the limits in %s', async (theme, viewport) => {
    mkdirSync(shots, { recursive: true });
    const page = await open(viewport, theme);
    await page.getByRole('radio', { name: 'curve' }).check();
    await handles(page, (h) => h.bounds.enableLimits(0.8));
    await painted(page);
    await page.screenshot({ path: join(shots, `frame-editor-${theme}-${viewport.width}.png`) });
    await poll(() => page.getByRole('img', { name: 'Frame editor' }).getAttribute('title')).toBe(
      'Drag handles to reshape · click to add a handle · double-click to remove',
    );
  });
});

describe('frame editor in the workspace', () => {
  async function openWorkspace(viewport = { width: 1280, height: 820 }, theme = 'midnight'): Promise<Page> {
    context = await newContext(site.browser, { viewport });
    const page = await context.newPage();
    await page.addInitScript((id) => localStorage.setItem('lumatrope.theme', id), theme);
    await page.goto(site.url);
    await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor();
    return page;
  }

  const editor = (page: Page) => page.getByRole('img', { name: 'Frame editor' });
  const undo = (page: Page) => page.getByRole('button', { name: 'Undo', exact: true });

  async function dragAcross(page: Page, from: [number, number], to: [number, number]): Promise<void> {
    const box = (await editor(page).boundingBox())!;
    await page.mouse.move(box.x + box.width * from[0], box.y + box.height * from[1]);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * to[0], box.y + box.height * to[1], { steps: 6 });
    await page.mouse.up();
  }

  it('a pencil drag changes the frame, one undo brings it back, and a right-click mid-stroke leaves it drawing', async () => {
    const page = await openWorkspace();
    await poll(() => undo(page).isDisabled()).toBe(true);
    const before = await editor(page).screenshot();
    await dragAcross(page, [0.2, 0.3], [0.7, 0.8]);
    await poll(() => undo(page).isEnabled()).toBe(true);
    expect((await editor(page).screenshot()).equals(before)).toBe(false);
    await undo(page).click();
    await poll(() => undo(page).isDisabled()).toBe(true);
    await poll(async () => (await editor(page).screenshot()).equals(before)).toBe(true);

    // A right-click while the pencil is held opens no menu and ends nothing: the stroke draws on to its release.
    const box = (await editor(page).boundingBox())!;
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.3);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.6, { steps: 3 });
    await page.mouse.down({ button: 'right' });
    await page.mouse.up({ button: 'right' });
    expect(await page.getByRole('menu').count()).toBe(0);
    const mid = await editor(page).screenshot();
    await page.mouse.move(box.x + box.width * 0.7, box.y + box.height * 0.9, { steps: 6 });
    await poll(async () => (await editor(page).screenshot()).equals(mid)).toBe(false);
    await page.mouse.up();
    await undo(page).click();
    await poll(() => undo(page).isDisabled()).toBe(true);
    await poll(async () => (await editor(page).screenshot()).equals(before)).toBe(true);
  });

  it('the wheel zooms, the head shows the factor, and “Fit” shows the whole cycle again', async () => {
    const page = await openWorkspace();
    const box = (await editor(page).boundingBox())!;
    await page.mouse.move(box.x + box.width / 3, box.y + box.height / 2);
    await page.mouse.wheel(0, -400);
    const factor = page.getByTitle('Editor zoom (scroll or pinch on the wave to change)');
    await poll(() => factor.textContent()).toBe(`${Math.exp(400 * 0.0015).toFixed(1)}×`);
    await page.getByRole('button', { name: 'Fit' }).click();
    await poll(() => factor.count()).toBe(0);
  });

  it('the bounds bar’s region and limits work on the canvas, and the curve tool shows its bar', async () => {
    const page = await openWorkspace();
    await page.getByRole('button', { name: 'Region' }).click();
    await poll(() => editor(page).getAttribute('title')).toBe('Drag across the wave to set the region');
    await dragAcross(page, [0.3, 0.5], [0.6, 0.5]);
    await page.getByRole('button', { name: 'Clear region' }).waitFor();
    await page.getByRole('button', { name: 'Limits' }).click();
    await page.getByText('Edits only land inside the region · drag the square handles').waitFor();
    await page.getByRole('button', { name: 'Curve' }).click();
    await page.getByRole('button', { name: 'Bend' }).waitFor();
    await poll(() => editor(page).getAttribute('title')).toBe(
      'Drag handles to reshape · click to add a handle · double-click to remove',
    );
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'workspace-frame-editor-curve.png') });
  });
});
