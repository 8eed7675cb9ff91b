// The grid view and the frame strip in the real workspace, used as a person would: the start table's strip,
// a dropped grid file, selection with the mouse and keys, keyframes, a transition and the frame menu with undo.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { clmChunk, floatWav, wt3dChunk } from '../../src/lib/importing/testFiles';
import { poll, useWorkspace } from './harness';

const workspace = useWorkspace();
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

const open = (viewport = { width: 1280, height: 820 }, theme = 'midnight') =>
  workspace.open({ viewport, stored: { 'lumatrope.theme': theme } });

const frame = (page: Page, n: number) => page.getByRole('button', { name: `Frame ${n}`, exact: true });
const key = (page: Page, n: number) => page.getByRole('checkbox', { name: `Keyframe ${n}` });
/** The frames the strip shows as selected, 1-based. */
const pressed = (page: Page) =>
  page.locator('.frame[aria-pressed="true"]').evaluateAll((list) => list.map((b) => Number((b as HTMLElement).dataset.i) + 1));
/** The thumbnail's picture, to tell a changed frame from its old self as the eye does. */
const picture = async (page: Page, n: number) => {
  await page.mouse.move(0, 400);
  return (await frame(page, n).locator('canvas').screenshot()).toString('base64');
};

/** Drops a 4 × 3 grid of 256-sample frames, each a sine of its own level. */
async function dropGrid(page: Page) {
  const samples = Float32Array.from(
    { length: 12 * 256 },
    (_, i) => Math.sin((2 * Math.PI * (i % 256)) / 256) * (0.2 + Math.floor(i / 256) / 15),
  );
  const bytes = Array.from(floatWav(samples, [clmChunk(256), wt3dChunk(256, 4, 3, 1)]));
  const transfer = await page.evaluateHandle((b) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(b)], 'grid.wav', { type: 'audio/wav' }));
    return dt;
  }, bytes);
  const target = page.getByRole('application', { name: 'Lumatrope workspace' });
  await target.dispatchEvent('dragover', { dataTransfer: transfer });
  await target.dispatchEvent('drop', { dataTransfer: transfer });
  await page.getByRole('region', { name: 'Table' }).getByText('4 × 3').waitFor();
}

describe('the frame strip of a row table', () => {
  it('selects by click, Shift-click, Ctrl-click and the arrow keys, and ◆ keys a frame without moving the selection', async () => {
    const { page, errors } = await open();
    await frame(page, 3).click();
    await frame(page, 6).click({ modifiers: ['Shift'] });
    await poll(() => pressed(page)).toEqual([3, 4, 5, 6]);
    await frame(page, 9).click({ modifiers: ['Control'] });
    await poll(() => pressed(page)).toEqual([3, 4, 5, 6, 9]);
    await frame(page, 5).click();
    await page.keyboard.press('ArrowRight');
    await poll(() => pressed(page)).toEqual([6]);
    expect(await frame(page, 6).getAttribute('class')).toMatch(/\bselected\b/);
    await key(page, 9).click();
    await poll(() => key(page, 9).getAttribute('aria-checked')).toBe('true');
    expect(await pressed(page)).toEqual([6]);
    // The current frame is scrolled into view, however it was chosen.
    const strip = (await page.locator('.frame-strip').boundingBox())!;
    expect((await frame(page, 21).boundingBox())!.x).toBeGreaterThan(strip.x + strip.width);
    for (let k = 0; k < 15; k++) await page.keyboard.press('ArrowRight');
    await poll(() => pressed(page)).toEqual([21]);
    await poll(async () => (await frame(page, 21).boundingBox())!.x + 88).toBeLessThanOrEqual(strip.x + strip.width);
    expect(errors).toEqual([]);
  });

  it('keys two frames, fills the span between them and eases it in', async () => {
    const { page, errors } = await open();
    // Keys at frames 20 and 24 split off a span of their own inside the start table's 17…32.
    await key(page, 20).click();
    await key(page, 24).click();
    const mine = page.locator('.span-chip[title*="frames 20 to 24"]');
    await poll(() => mine.getAttribute('title')).toBe('Fill frames 20 to 24 by morphing between the keyframes');
    expect(await mine.textContent()).toBe('+Fill');
    await mine.click();
    await poll(() => mine.textContent()).toBe('Spectral · Even');
    await mine.click();
    await page.getByRole('radio', { name: 'Ease in' }).click();
    await poll(() => mine.textContent()).toBe('Spectral · Ease in');
    expect(errors).toEqual([]);
  });

  it('a right-click on a thumbnail picks “Saw”, and one undo restores the frame', async () => {
    const { page, errors } = await open();
    await frame(page, 5).click();
    const before = await picture(page, 5);
    await frame(page, 5).click({ button: 'right' });
    await page.getByRole('menuitem', { name: /^Saw/ }).first().click();
    await poll(() => picture(page, 5)).not.toBe(before);
    const undo = page.getByRole('button', { name: 'Undo', exact: true });
    await undo.click();
    await poll(() => picture(page, 5)).toBe(before);
    expect(await undo.isEnabled()).toBe(false);
    expect(errors).toEqual([]);
  });
});

describe('the grid view of a grid', () => {
  it('selects cells, rows and the whole table, keys a cell by double-click and opens the frame menu', async () => {
    const { page, errors } = await open();
    await dropGrid(page);
    const grid = page.locator('canvas[aria-label="Wavetable grid"]');
    const box = (await grid.boundingBox())!;
    // Cells of the 4 × 3 grid, centre by centre, inside the 18 × 15 px headers.
    const cw = (box.width - 18 - 15) / 4;
    const ch = (box.height - 15 - 12) / 3;
    const cell = (c: number, r: number) => ({ x: box.x + 18 + 3 + c * (cw + 3) + cw / 2, y: box.y + 15 + 3 + r * (ch + 3) + ch / 2 });
    const status = page.locator('.centre').getByText(/^Frame \d+, \d+/);
    await page.mouse.click(cell(2, 1).x, cell(2, 1).y);
    await poll(() => status.textContent()).toMatch(/^Frame 3, 2/);
    await page.keyboard.press('ArrowDown');
    await poll(() => status.textContent()).toMatch(/^Frame 3, 3/);
    await page.mouse.dblclick(cell(0, 0).x, cell(0, 0).y);
    await page.mouse.click(cell(3, 2).x, cell(3, 2).y, { button: 'right' });
    await page.getByRole('menuitem', { name: /^Saw/ }).first().click();
    await poll(() => page.getByRole('menu').count()).toBe(0);
    await page.keyboard.press('Control+z');
    // The corner selects the whole grid; the first row's number selects that row.
    await page.mouse.click(box.x + 6, box.y + 6);
    await page.mouse.click(box.x + 9, cell(0, 0).y);
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'workspace-grid.png') });
    expect(errors).toEqual([]);
  });
});

it.each([
  ['midnight', { width: 1280, height: 820 }],
  ['daylight', { width: 760, height: 560 }],
])('the strip is drawn in %s at %o', async (theme, viewport) => {
  const { page, errors } = await open(viewport, theme);
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `workspace-strip-${theme}.png`) });
  expect(errors).toEqual([]);
});
