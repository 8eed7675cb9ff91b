// The transition popover and the table size picker in Chromium, driven by pointer and keyboard as a person would.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { newContext, useBrowserSite } from './harness';

interface SpanView {
  a: number;
  b: number;
  state: string;
  style: string;
  curve: string;
  amount: number;
}

interface EditorsTest {
  load(count: number, keyed?: number[], rows?: number, layers?: number): void;
  table(): { shape: number[]; undo: number; redo: number; keys: number[] };
  spans(): SpanView[];
  draw(i: number): void;
  toggleKey(i: number): void;
  undo(): void;
  redo(): void;
}

declare global {
  interface Window {
    __editors: EditorsTest;
  }
}

const env = useBrowserSite();
let context: BrowserContext | undefined;

// Screenshots to look at; outside the shared build folders.
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

afterEach(async () => {
  await context?.close();
  context = undefined;
});

interface Setup {
  viewport?: { width: number; height: number };
  deviceScaleFactor?: number;
  theme?: string;
}

async function openPage(setup: Setup = {}): Promise<Page & { errors: string[] }> {
  context = await newContext(env.browser, {
    viewport: setup.viewport ?? { width: 1000, height: 700 },
    deviceScaleFactor: setup.deviceScaleFactor,
  });
  const page = (await context.newPage()) as Page & { errors: string[] };
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  if (setup.theme) await page.addInitScript((t) => localStorage.setItem('lumatrope.theme', t), setup.theme);
  await page.goto(`${env.url}tests/pages/editors.html`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  return page;
}

const load = (page: Page, count: number, keyed: number[] = [], rows = 1, layers = 1) =>
  page.evaluate(([c, k, r, l]) => window.__editors.load(c, k, r, l), [count, keyed, rows, layers] as const);
const table = (page: Page) => page.evaluate(() => window.__editors.table());
const spans = (page: Page) => page.evaluate(() => window.__editors.spans());
const escapes = (page: Page) => page.getByTestId('escapes').textContent();

describe('the transition popover', () => {
  async function openSpan(page: Page, name: RegExp) {
    await page.getByRole('button', { name }).click();
    return page.getByRole('dialog', { name: /^Transition from frame/ });
  }

  it('shows an empty span, fills it, and offers to fill all spans', async () => {
    const page = await openPage();
    await load(page, 10, [0, 4, 9]);
    const dialog = await openSpan(page, /^Span 1–5/);
    await expect(dialog.getAttribute('aria-label')).resolves.toBe('Transition from frame 1 to 5');
    expect(await dialog.getByText('Frames 1 → 5').isVisible()).toBe(true);
    expect(await dialog.getByText('3 between').isVisible()).toBe(true);
    expect(await dialog.getByText('Not filled yet.').isVisible()).toBe(true);
    const timing = dialog.getByRole('radiogroup', { name: 'Timing' });
    expect(await timing.getByRole('radio').allTextContents()).toEqual(['Even', 'Ease in', 'Ease out', 'S-curve']);
    // Focus moves into the dialog, onto the chosen timing.
    expect(await timing.getByRole('radio', { name: 'Even' }).evaluate((e) => e === document.activeElement)).toBe(true);
    expect(await dialog.getByRole('slider').count()).toBe(0);

    await dialog.getByRole('button', { name: 'Fill', exact: true }).click();
    expect((await spans(page)).map((s) => s.state)).toEqual(['filled', 'empty']);
    expect(await dialog.getByText('Not filled yet.').count()).toBe(0);
    expect(await dialog.getByRole('button', { name: 'Fill', exact: true }).count()).toBe(0);

    await dialog.getByRole('button', { name: 'Fill all spans' }).click();
    expect((await spans(page)).map((s) => s.state)).toEqual(['filled', 'filled']);
    expect((await table(page)).undo).toBe(2);
    expect(page.errors).toEqual([]);
  });

  it('changes timing and style by keyboard, each a refill, and bends by the slider in one step', async () => {
    const page = await openPage();
    await load(page, 10, [0, 9]);
    const dialog = await openSpan(page, /^Span 1–10/);
    expect(await dialog.getByRole('button', { name: 'Fill all spans' }).count()).toBe(0);
    await page.keyboard.press('ArrowRight');
    const easeIn = dialog.getByRole('radio', { name: 'Ease in' });
    expect(await easeIn.getAttribute('aria-checked')).toBe('true');
    expect(await easeIn.evaluate((e) => e === document.activeElement)).toBe(true);
    expect(await easeIn.getAttribute('title')).toBe('Stays near the first keyframe, then moves quickly');
    expect((await spans(page))[0]).toMatchObject({ state: 'filled', curve: 'in' });

    const style = dialog.getByRole('radiogroup', { name: 'Morph style' });
    await style.getByRole('radio', { name: 'Spectral' }).focus();
    await page.keyboard.press('ArrowDown');
    expect(await style.getByRole('radio', { name: 'Crossfade' }).getAttribute('aria-checked')).toBe('true');
    expect((await spans(page))[0].style).toBe('crossfade');
    expect((await table(page)).undo).toBe(2);

    const bend = dialog.getByRole('slider', { name: 'How strongly the curve bends' });
    await bend.focus();
    await page.keyboard.press('ArrowRight');
    expect((await spans(page))[0].amount).toBeCloseTo(0.61, 6);
    expect((await table(page)).undo).toBe(3);
    expect(await dialog.getByText('0.61').isVisible()).toBe(true);
  });

  it('bends by dragging the graph as one step; a press without a move leaves none', async () => {
    const page = await openPage();
    await load(page, 10, [0, 9]);
    const dialog = await openSpan(page, /^Span 1–10/);
    await dialog.getByRole('radio', { name: 'Ease in' }).click();
    const before = (await table(page)).undo;
    const graph = dialog.getByRole('img', { name: 'Transition curve: each dot is a frame between the keyframes' });
    expect(await graph.locator('circle').count()).toBe(10);
    const box = (await graph.boundingBox())!;
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;

    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.up();
    expect((await table(page)).undo).toBe(before);

    await page.mouse.down();
    await page.mouse.move(cx, cy - 20);
    await page.mouse.move(cx, cy - 40);
    await page.mouse.up();
    // 40 px up from 0.6 is 1.1, clamped.
    expect((await spans(page))[0].amount).toBe(1);
    expect((await table(page)).undo).toBe(before + 1);

    // Undoing the drag brings back the frames of the fill before it, but the span remembers only its latest
    // fill, so it reads as empty and offers a fill again.
    await page.evaluate(() => window.__editors.undo());
    expect((await spans(page))[0].state).toBe('empty');
    expect(await dialog.getByRole('button', { name: 'Fill', exact: true }).count()).toBe(1);
  });

  it('warns of a stale or edited span and offers a refill', async () => {
    const page = await openPage();
    await load(page, 10, [0, 9]);
    const dialog = await openSpan(page, /^Span 1–10/);
    await dialog.getByRole('button', { name: 'Fill', exact: true }).click();
    await page.evaluate(() => window.__editors.draw(3));
    expect(await dialog.getByText('Frames in between were edited by hand. Refilling replaces them.').isVisible()).toBe(true);
    await page.evaluate(() => window.__editors.undo());
    await page.evaluate(() => window.__editors.draw(9));
    expect(await dialog.getByText('A keyframe has changed since this was filled.').isVisible()).toBe(true);
    await dialog.getByRole('button', { name: 'Refill' }).click();
    expect((await spans(page))[0].state).toBe('filled');
  });

  it('closes on Escape alone, with focus back on its chip, and on a press outside', async () => {
    const page = await openPage();
    await load(page, 10, [0, 4, 9]);
    const chip = page.getByRole('button', { name: /^Span 1–5/ });
    await chip.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Transition from frame 1 to 5' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(0);
    expect(await escapes(page)).toBe('0');
    expect(await chip.evaluate((e) => e === document.activeElement)).toBe(true);
    // With nothing open, Escape is the workspace's again.
    await page.keyboard.press('Escape');
    expect(await escapes(page)).toBe('1');

    await chip.click();
    // A press on another chip is the chip's own business, not a press outside.
    await page.getByRole('button', { name: /^Span 5–10/ }).click();
    expect(await page.getByRole('dialog', { name: 'Transition from frame 5 to 10' }).isVisible()).toBe(true);
    await page.mouse.click(900, 650);
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it('stays 8 px inside the window’s left edge', async () => {
    const page = await openPage();
    await load(page, 10, [0, 9]);
    const dialog = await openSpan(page, /^Span 1–10/);
    const box = (await dialog.boundingBox())!;
    expect(box.x).toBe(8);
    expect(box.width).toBe(240);
  });
});

describe('the table size picker', () => {
  const trigger = (page: Page) => page.getByRole('button', { name: /grid ·|row ·|volume ·/ });

  async function openPicker(page: Page) {
    await trigger(page).click();
    const dialog = page.getByRole('dialog', { name: 'Table size' });
    await dialog.waitFor();
    return dialog;
  }

  it('turns a grid into a row from the Row tab, and explains it', async () => {
    const page = await openPage();
    await load(page, 64, [], 8);
    expect(await trigger(page).textContent()).toContain('8 × 8 grid · 64 frames');
    const dialog = await openPicker(page);
    expect(await trigger(page).getAttribute('aria-expanded')).toBe('true');
    expect(await dialog.getByRole('tab', { name: 'Grid' }).getAttribute('aria-selected')).toBe('true');
    expect(await dialog.getByText('Pick a size; the table changes right away.').isVisible()).toBe(true);
    await dialog.getByRole('tab', { name: 'Row' }).click();
    const frames = dialog.getByRole('combobox', { name: 'Frames' });
    expect(await frames.evaluate((s: HTMLSelectElement) => s.selectedOptions[0]?.textContent)).toBe('Choose');
    await frames.selectOption('64');
    await page.waitForFunction(() => window.__editors.table().shape[1] === 1);
    expect(await trigger(page).textContent()).toContain('1 row · 64 frames');
    expect(await dialog.getByText('Rows and layers joined end to end. Nothing recalculated.').isVisible()).toBe(true);
    expect(await dialog.locator('.ticks span').count()).toBe(64);
  });

  it('lights the hovered cells, picks from the matrix, and leaves no step when the opening size is picked again', async () => {
    const page = await openPage();
    await load(page, 64, [], 8);
    const dialog = await openPicker(page);
    const matrix = dialog.getByRole('group', { name: 'Pick columns and rows' });
    expect(await matrix.locator('.cell.lit').count()).toBe(64);
    const cell = matrix.locator('[data-cell="3-0"]');
    expect(await cell.getAttribute('aria-label')).toBe('4 × 2');
    await cell.hover();
    expect(await dialog.getByText('4 × 2 ·').isVisible()).toBe(true);
    expect(await matrix.locator('.cell.lit').count()).toBe(8);
    await cell.click();
    await page.waitForFunction(() => window.__editors.table().shape.join() === '4,2,1');
    expect(await dialog.getByText('Each layer resized as a grid (spectral).').isVisible()).toBe(true);
    await matrix.getByRole('button', { name: '8 × 8', exact: true }).click();
    await page.waitForFunction(() => window.__editors.table().shape.join() === '8,8,1');
    expect(await table(page)).toMatchObject({ undo: 0, redo: 1 });
    await dialog.getByRole('button', { name: 'Done' }).click();
    expect(await dialog.count()).toBe(0);
    expect(await trigger(page).evaluate((e) => e === document.activeElement)).toBe(true);
  });

  it('picks by keyboard in the matrix, and Escape alone puts the opening size back', async () => {
    const page = await openPage();
    await load(page, 64, [], 8);
    const dialog = await openPicker(page);
    const matrix = dialog.getByRole('group', { name: 'Pick columns and rows' });
    await matrix.getByRole('button', { name: '8 × 8', exact: true }).focus();
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowUp');
    expect(await dialog.getByText('7 × 7 ·').isVisible()).toBe(true);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__editors.table().shape.join() === '7,7,1');
    await page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(0);
    expect(await escapes(page)).toBe('0');
    await page.waitForFunction(() => window.__editors.table().shape.join() === '8,8,1');
    expect(await table(page)).toMatchObject({ undo: 0, redo: 1 });
    expect(await trigger(page).evaluate((e) => e === document.activeElement)).toBe(true);
  });

  it('keeps the size on a press outside, and Cancel leaves a key pressed meanwhile alone', async () => {
    const page = await openPage();
    await load(page, 64);
    let dialog = await openPicker(page);
    await dialog.getByRole('tab', { name: 'Grid' }).click();
    await dialog.getByRole('combobox', { name: 'Columns' }).selectOption('4');
    await page.waitForFunction(() => window.__editors.table().shape.join() === '4,8,1');
    await page.mouse.click(900, 650);
    expect(await dialog.count()).toBe(0);
    expect((await table(page)).shape).toEqual([4, 8, 1]);

    dialog = await openPicker(page);
    await dialog.getByRole('combobox', { name: 'Rows' }).selectOption('4');
    await page.waitForFunction(() => window.__editors.table().shape.join() === '4,4,1');
    await page.evaluate(() => window.__editors.toggleKey(2));
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await dialog.count()).toBe(0);
    expect((await table(page)).keys).toEqual([2]);
    expect((await table(page)).shape).toEqual([4, 4, 1]);
  });

  it('makes a 16 × 16 × 16 volume from the lists and warns of its size', async () => {
    const page = await openPage();
    await load(page, 64, [], 8);
    const dialog = await openPicker(page);
    await dialog.getByRole('tab', { name: 'Volume' }).click();
    const layers = dialog.getByRole('combobox', { name: 'Layers' });
    expect(await layers.evaluate((s: HTMLSelectElement) => s.selectedOptions[0]?.textContent)).toBe('Layers');
    expect(await dialog.getByRole('combobox', { name: 'Columns' }).locator('option:not([disabled])').count()).toBe(16);
    await layers.selectOption('16');
    await page.waitForFunction(() => window.__editors.table().shape.join() === '8,8,16');
    await dialog.getByRole('combobox', { name: 'Columns' }).selectOption('16');
    await page.waitForFunction(() => window.__editors.table().shape.join() === '16,8,16');
    await dialog.getByRole('combobox', { name: 'Rows' }).selectOption('16');
    await page.waitForFunction(() => window.__editors.table().shape.join() === '16,16,16');
    expect(await dialog.getByText('Veldrin plays volumes of up to 1024 frames; this one has 4096.').isVisible()).toBe(true);
    expect(await trigger(page).textContent()).toContain('16 × 16 × 16 volume · 4096');
    expect((await table(page)).undo).toBe(1);
    expect(page.errors).toEqual([]);
  });
});

describe('screenshots', () => {
  it.each([
    ['midnight', 1, { width: 1000, height: 700 }],
    ['daylight', 2, { width: 640, height: 560 }],
  ])('%s at %dx', async (theme, scale, viewport) => {
    mkdirSync(shots, { recursive: true });
    const page = await openPage({ theme, deviceScaleFactor: scale, viewport });
    await load(page, 12, [0, 5, 11]);
    await page.getByRole('button', { name: /row ·/ }).click();
    await page.getByRole('tab', { name: 'Grid' }).click();
    await page.getByRole('group', { name: 'Pick columns and rows' }).locator('[data-cell="5-3"]').hover();
    await page.screenshot({ path: join(shots, `editors-${theme}-${scale}x-picker.png`) });
    // Opened by keyboard, so no press outside closes the picker.
    await page.getByRole('button', { name: /^Span 6–12/ }).focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: /^Transition/ });
    await dialog.getByRole('radio', { name: 'Ease in' }).focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.evaluate(() => window.__editors.draw(7));
    await page.screenshot({ path: join(shots, `editors-${theme}-${scale}x.png`) });
    expect(page.errors).toEqual([]);
  });
});
