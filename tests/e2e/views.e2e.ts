// The grid view's gestures and drawing, and the frame strip over the real table document, in the built page.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { newContext, painted, poll, useBrowserSite } from './harness';

const site = useBrowserSite();
let context: BrowserContext | undefined;

// Screenshots to look at, outside the shared build folders.
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

afterEach(async () => {
  await context?.close();
  context = undefined;
});

type Views = Page & { errors: string[] };

async function open(viewport = { width: 1000, height: 600 }, deviceScaleFactor = 1): Promise<Views> {
  context = await newContext(site.browser, { viewport, deviceScaleFactor, colorScheme: 'dark' });
  const page = (await context.newPage()) as Views;
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(site.url + 'tests/pages/views.html');
  await page.waitForSelector('body[data-ready]');
  return page;
}

/** Calls one of the page's handles with JSON arguments. */
function call<T = unknown>(page: Page, name: string, ...args: unknown[]): Promise<T> {
  return page.evaluate(
    ([n, a]) => (window as never as Record<string, Record<string, (...x: unknown[]) => unknown>>).__views[n](...a),
    [name, args] as const,
  ) as Promise<T>;
}

const allCallbacks = ['onselect', 'onposition', 'ontoggle', 'onselectline', 'oncontext'];

/** A 4 × 2 grid on a canvas of 193 × 84 + headers: cells 40 × 30 px, as in the geometry's own tests. */
async function smallGrid(page: Page, callbacks = allCallbacks, extra: Record<string, unknown> = {}) {
  await page.addStyleTag({ content: '.grid { flex: 0 0 84px !important; width: 193px; }' });
  await call(page, 'grid', { count: 8, cols: 4, rows: 2, selected: 0, callbacks, ...extra });
  const canvas = page.getByRole('img', { name: 'Wavetable grid' }).or(page.locator('canvas[aria-label="Wavetable grid"]'));
  const box = (await canvas.boundingBox())!;
  return { canvas, at: (x: number, y: number) => ({ x: box.x + x, y: box.y + y }) };
}

describe('GridView', () => {
  it('reports clicks, header picks, double-clicks and right-clicks with their cells and modifiers', async () => {
    const page = await open();
    const { at } = await smallGrid(page);
    const click = async (x: number, y: number, options: Parameters<Page['mouse']['click']>[2] = {}) => {
      const p = at(x, y);
      await page.mouse.click(p.x, p.y, options);
    };
    await click(30, 30);
    await page.keyboard.down('Shift');
    await click(170, 70);
    await page.keyboard.up('Shift');
    await page.keyboard.down('Control');
    await click(80, 30);
    await page.keyboard.up('Control');
    await click(5, 5);
    await click(63, 7);
    await click(9, 60);
    await click(30, 30, { button: 'right' });
    await page.mouse.dblclick(at(80, 60).x, at(80, 60).y);
    expect(await call(page, 'calls')).toEqual([
      'select 0',
      'select 7 shift',
      'select 1 ctrl',
      'line all 0',
      'line col 1',
      'line row 1',
      'context 0',
      'select 5',
      'select 5',
      'toggle 5',
    ]);
    expect(page.errors).toEqual([]);
  });

  it.each([
    ['a 3 px move is a click', allCallbacks, 3, ['select 0']],
    ['a 4 px move drags the position, and the release selects nothing', allCallbacks, 4, ['position 0.031 0.000']],
    ['without onposition a drag paints the selection', ['onselect'], 50, ['select 1']],
  ])('%s', async (_name, callbacks, dx, expected) => {
    const page = await open();
    const { at } = await smallGrid(page, callbacks);
    // The first cell's centre, where the position's 0 lies.
    const start = at(41, 33);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + dx, start.y);
    await page.mouse.up();
    expect(await call(page, 'calls')).toEqual(expected);
  });

  it('shows its tooltip and cursor by what lies under the pointer', async () => {
    const page = await open();
    const { canvas, at } = await smallGrid(page);
    await page.mouse.move(at(40, 7).x, at(40, 7).y);
    await poll(() => canvas.getAttribute('title')).toMatch(/^Click a row or column number to select it/);
    expect(await canvas.evaluate((c) => (c as HTMLElement).style.cursor)).toBe('pointer');
    await page.mouse.move(at(60, 40).x, at(60, 40).y);
    await poll(() => canvas.getAttribute('title')).toMatch(/^Click to select · double-click to toggle a keyframe/);
    expect(await canvas.evaluate((c) => (c as HTMLElement).style.cursor)).toBe('crosshair');
  });

  it('draws only the cells that have frames, sharp at a pixel ratio of 2', async () => {
    const page = await open({ width: 400, height: 300 }, 2);
    const { canvas } = await smallGrid(page, ['onselect'], { count: 5 });
    await painted(page);
    // Without headers the cells are 44.5 × 37.5 px: row 2, column 4 (no frame) stays the background and
    // row 2, column 1 (frame 4) is filled.
    const [empty, filled, width] = await canvas.evaluate((c: HTMLCanvasElement) => {
      const ctx = c.getContext('2d')!;
      const alpha = (x: number, y: number) => ctx.getImageData(x * 2, y * 2, 1, 1).data[3];
      return [alpha(150, 50), alpha(8, 50), c.width];
    });
    expect(width).toBe(386);
    expect(empty).toBe(0);
    expect(filled).toBe(255);
  });
});

describe('FrameStrip', () => {
  const frame = (page: Page, n: number) => page.getByRole('button', { name: `Frame ${n}`, exact: true });
  const key = (page: Page, n: number) => page.getByRole('checkbox', { name: `Keyframe ${n}` });

  it('selects with click, Shift and Ctrl, and ◆ keys a frame without touching the selection', async () => {
    const page = await open();
    await call(page, 'load', 12);
    await call(page, 'show', 'strip');
    await frame(page, 3).click();
    await frame(page, 6).click({ modifiers: ['Shift'] });
    expect(await call(page, 'table')).toMatchObject({ selected: 2, selection: [2, 3, 4, 5] });
    await frame(page, 9).click({ modifiers: ['Control'] });
    expect(await call(page, 'table')).toMatchObject({ selected: 2, selection: [2, 3, 4, 5, 8] });
    await key(page, 9).click();
    await poll(() => key(page, 9).getAttribute('aria-checked')).toBe('true');
    expect(await call(page, 'table')).toMatchObject({ selected: 2, selection: [2, 3, 4, 5, 8], keys: [8] });
    await poll(() => frame(page, 3).getAttribute('class')).toMatch(/\bselected\b/);
    expect(await frame(page, 4).getAttribute('class')).toMatch(/\bmulti\b/);
    expect(await frame(page, 4).getAttribute('title')).toBe('Click to select · Shift-click for a range · ⌘-click to add or remove');
  });

  it('fills an empty span at once, then opens its popover, changes its timing and closes it again', async () => {
    const page = await open();
    await call(page, 'load', 8);
    await call(page, 'show', 'strip');
    await key(page, 1).click();
    expect(await page.locator('.span').count()).toBe(0);
    await key(page, 2).click();
    // Neighbouring keys leave no frames between them: no span.
    expect(await page.locator('.span').count()).toBe(0);
    await key(page, 2).click();
    await key(page, 5).click();
    const box = page.locator('.span');
    expect(await box.evaluate((e) => [(e as HTMLElement).style.left, (e as HTMLElement).style.width, e.className])).toEqual([
      '97px',
      '270px',
      expect.stringMatching(/\bspan\b.*\bempty\b/),
    ]);
    const chip = page.locator('.span-chip');
    expect(await chip.getAttribute('title')).toBe('Fill frames 1 to 5 by morphing between the keyframes');
    await chip.click();
    await poll(() => chip.textContent()).toBe('Spectral · Even');
    expect(await page.getByRole('dialog').count()).toBe(0);
    await chip.click();
    await page.getByRole('radio', { name: 'Ease in' }).click();
    await poll(() => chip.textContent()).toBe('Spectral · Ease in');
    expect(await chip.getAttribute('class')).toMatch(/\bopen\b/);
    await chip.click();
    await poll(() => page.getByRole('dialog').count()).toBe(0);
    // Editing a frame in between marks the span edited; removing a keyframe takes the span and its popover away.
    await call(page, 'drawFrame', 2);
    await poll(() => chip.textContent()).toBe('Edited');
    await chip.click();
    await poll(() => page.getByRole('dialog').count()).toBe(1);
    await call(page, 'toggleKey', 4);
    await poll(() => page.getByRole('dialog').count()).toBe(0);
    expect(page.errors).toEqual([]);
  });

  it('a right-click on a frame picks a shape, and one undo restores the frame', async () => {
    const page = await open();
    await call(page, 'load', 6);
    await call(page, 'show', 'strip');
    const before = (await call<{ frames: number[] }>(page, 'table')).frames;
    await frame(page, 2).click({ button: 'right' });
    await page.getByRole('menuitem', { name: /^Saw/ }).first().click();
    const after = (await call<{ frames: number[] }>(page, 'table')).frames;
    expect(after[1]).not.toBeCloseTo(before[1], 3);
    await page.keyboard.press('Control+z');
    expect((await call<{ frames: number[] }>(page, 'table')).frames).toEqual(before);
  });

  it('draws thumbnails near the visible part only, and scrolls the current frame into view', async () => {
    const page = await open({ width: 600, height: 400 });
    await call(page, 'load', 64);
    await call(page, 'show', 'strip');
    await poll(() => call<number>(page, 'drawnThumbnails')).toBeGreaterThan(4);
    const drawn = await call<number>(page, 'drawnThumbnails');
    // 600 px of list and 200 px either side hold about nine of the 91 px frames.
    expect(drawn).toBeLessThan(14);
    await call(page, 'select', 50);
    await poll(() => frame(page, 51).isVisible()).toBe(true);
    await poll(async () => (await frame(page, 51).boundingBox())!.x + 88 <= 600 && (await frame(page, 51).boundingBox())!.x >= 0).toBe(
      true,
    );
  });

  it('is drawn in every theme', async () => {
    const page = await open({ width: 900, height: 500 }, 2);
    await call(page, 'load', 16, [0, 4, 9]);
    await call(page, 'grid', {
      count: 24,
      cols: 6,
      rows: 4,
      selected: 3,
      keys: [true],
      multi: [4],
      position: { x: 0.4, y: 0.5 },
      callbacks: allCallbacks,
    });
    await call(page, 'show', 'both');
    mkdirSync(shots, { recursive: true });
    for (const theme of ['midnight', 'daylight']) {
      await page.getByTestId(`theme-${theme}`).click();
      await painted(page);
      await page.screenshot({ path: join(shots, `views-${theme}.png`) });
    }
    expect(page.errors).toEqual([]);
  });
});
