// The workspace at the sizes a person uses it: the columns and their controls at every interface size, the
// editor's room in a small window, the transition popover under its chip, dialogs that hold still, the Export
// dialog's list, a volume's layer tag and the piano panel under a dialog.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { clmChunk, floatWav, wt3dChunk } from '../../src/lib/importing/testFiles';
import { painted, poll, useWorkspace } from './harness';

const workspace = useWorkspace();
const small = { width: 1024, height: 700 };

const open = (scale = '1', viewport = small, stored: Record<string, string> = {}, touch = false) =>
  workspace.open({ viewport, stored: { 'lumatrope.uiScale': scale, ...stored }, context: { hasTouch: touch } });

const box = async (l: Locator) => (await l.boundingBox())!;
const table = (page: Page) => page.getByRole('region', { name: 'Table' });
const editor = (page: Page) => page.getByRole('region', { name: 'Frame editor' });

describe('the columns at every interface size', () => {
  it.each(['0.75', '1', '1.5'])('at %s the columns are as wide as their content and no control is cut', async (scale) => {
    const { page, errors } = await open(scale, { width: 1600, height: 1000 });
    for (const [column, names] of [
      ['.lib-col', ['Refresh', 'Hide library']],
      ['.side-col', ['Hide inspector']],
    ] as const) {
      const outer = await box(page.locator(column));
      const content = await box(page.locator(`${column} .column-content`));
      expect(Math.abs(outer.width - content.width)).toBeLessThan(0.5);
      for (const name of names) {
        const b = await box(page.locator(column).getByRole('button', { name, exact: true }));
        expect(b.x).toBeGreaterThanOrEqual(outer.x - 0.5);
        expect(b.x + b.width).toBeLessThanOrEqual(outer.x + outer.width + 0.5);
      }
    }
    // The CSS widths are the layout's own pixels, scaled once.
    expect((await box(page.locator('.lib-col'))).width).toBeCloseTo(220 * Number(scale), 0);
    expect((await box(page.locator('.side-col'))).width).toBeCloseTo(320 * Number(scale), 0);
    const header = await box(page.locator('header.top'));
    const settings = await box(page.getByRole('button', { name: 'Settings' }));
    expect(settings.x + settings.width).toBeLessThanOrEqual(header.x + header.width);
    expect(errors).toEqual([]);
  });

  it('keeps the table name’s width and wraps the head instead', async () => {
    const { page } = await open('1.5');
    const name = await box(page.getByRole('textbox', { name: 'Table name' }));
    // "Untitled" gives 9 characters: far more than the 18 px the head used to leave it.
    expect(name.width).toBeGreaterThan(100);
  });
});

describe('the editor’s room in a 1024 × 700 window', () => {
  it.each([
    ['Curve', 180, 0],
    ['Harmonics', 90, 200],
  ] as const)('with %s and Limits the editor keeps its minimum', async (tool, canvasMin, bodyMin) => {
    const { page, errors } = await open();
    await editor(page).getByRole('button', { name: tool, exact: true }).click();
    await editor(page).getByRole('button', { name: 'Limits' }).click();
    await painted(page);
    const canvas = await box(editor(page).getByRole('img', { name: 'Frame editor' }));
    expect(canvas.height).toBeGreaterThanOrEqual(canvasMin - 0.5);
    if (bodyMin) expect((await box(page.locator('.editor-body'))).height).toBeGreaterThanOrEqual(bodyMin - 0.5);
    // The table gave way, keeping its head and the strip.
    expect((await box(page.locator('.frame-strip'))).height).toBeGreaterThanOrEqual(71.5);
    // Nothing of the editor lies below the workspace row.
    const area = await box(editor(page));
    expect(area.y + area.height).toBeLessThanOrEqual((await box(page.locator('.audition'))).y + 0.5);
    expect(errors).toEqual([]);
  });
});

describe('the transition popover', () => {
  it.each(['0.75', '1', '1.5'])('sits under its chip and inside the window at %s', async (scale) => {
    const { page, errors } = await open(scale);
    const chip = table(page).locator('.span-chip').first();
    await chip.click();
    await poll(() => chip.textContent()).toMatch(/Spectral/);
    await chip.click();
    const dialog = page.getByRole('dialog', { name: /^Transition from frame/ });
    await dialog.waitFor();
    const c = await box(chip);
    const d = await box(dialog);
    const z = Number(scale);
    expect(d.y).toBeCloseTo(c.y + c.height + 6, 0);
    const centred = Math.max(8 * z, Math.min(c.x + c.width / 2 - 120 * z, small.width - 248 * z));
    expect(d.x).toBeCloseTo(centred, 0);
    expect(d.y + d.height).toBeLessThanOrEqual(small.height - 8 * z + 1);
    // What does not fit scrolls inside it, down to the last choice.
    const crossfade = dialog.getByRole('radio', { name: 'Crossfade' });
    await crossfade.scrollIntoViewIfNeeded();
    await crossfade.click();
    expect(await crossfade.getAttribute('aria-checked')).toBe('true');
    expect(errors).toEqual([]);
  });

  it('reads empty again when a refill is undone', async () => {
    const { page } = await open();
    const chip = table(page).locator('.span-chip').first();
    await chip.click();
    await chip.click();
    const dialog = page.getByRole('dialog', { name: /^Transition from frame/ });
    await dialog.getByRole('radio', { name: 'Ease in' }).click();
    await poll(() => chip.textContent()).toBe('Spectral · Ease in');
    // By key: a click on Undo would be a press outside the popover, which closes it.
    await page.keyboard.press('Control+z');
    await poll(() => chip.textContent()).toMatch(/Fill/);
    expect(await dialog.getByRole('button', { name: 'Fill', exact: true }).count()).toBe(1);
  });
});

describe('dialogs', () => {
  it('keep their top edge while their content changes height, and centre again on a resize', async () => {
    const { page } = await open('1', { width: 1280, height: 820 });
    // A plain recording of five seconds opens the Sample dialog on a method with more to set than "Single cycle".
    const samples = Float32Array.from({ length: 5 * 44100 }, (_, i) => Math.sin((2 * Math.PI * 220 * i) / 44100) * 0.5);
    const bytes = Array.from(floatWav(samples));
    const transfer = await page.evaluateHandle((b) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(b)], 'take.wav', { type: 'audio/wav' }));
      return dt;
    }, bytes);
    const target = page.getByRole('application', { name: 'Lumatrope workspace' });
    await target.dispatchEvent('dragover', { dataTransfer: transfer });
    await target.dispatchEvent('drop', { dataTransfer: transfer });
    const dialog = page.getByRole('dialog', { name: /Sample|take/ });
    await dialog.waitFor();
    await painted(page);
    const before = await box(dialog);
    await dialog.getByRole('radio', { name: 'Single cycle' }).click();
    await painted(page);
    const after = await box(dialog);
    expect(Math.abs(after.height - before.height)).toBeGreaterThan(2);
    expect(after.y).toBeCloseTo(before.y, 0);
    await page.setViewportSize({ width: 1280, height: 760 });
    await poll(async () => {
      const b = await box(dialog);
      return Math.abs(b.y - (760 - b.height) / 2) < 1;
    }).toBe(true);
  });

  it('the Export dialog shows the target chosen last time and lets descriptions wrap', async () => {
    const { page } = await open('1', small);
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Export' });
    await dialog.getByRole('radio', { name: /^E352/ }).click();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    const list = dialog.getByRole('radiogroup', { name: 'Export for' });
    const chosen = await box(dialog.getByRole('radio', { name: /^E352/ }));
    const shown = await box(list);
    expect(chosen.y).toBeGreaterThanOrEqual(shown.y - 0.5);
    expect(chosen.y + chosen.height).toBeLessThanOrEqual(shown.y + shown.height + 0.5);
    const cut = await list.locator('.blurb').evaluateAll((els) => els.filter((e) => e.scrollWidth > e.clientWidth + 1).length);
    expect(cut).toBe(0);
    expect(await dialog.getByText('exactly 1 or 64').isVisible()).toBe(true);
  });

  it('lie over the piano panel', async () => {
    const { page } = await open('1', { width: 1280, height: 820 }, {}, true);
    await page.getByRole('button', { name: 'Keyboard' }).click();
    await page.locator('.piano-panel').waitFor();
    await page.getByRole('button', { name: 'Settings' }).click();
    const done = page.getByRole('dialog', { name: 'Settings' }).getByRole('button', { name: 'Done' });
    const b = await box(done);
    const hit = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('[role="dialog"]') !== null, {
      x: b.x + b.width / 2,
      y: b.y + b.height / 2,
    });
    expect(hit).toBe(true);
  });
});

describe('the audition bar in a narrow portrait window', () => {
  it('scrolls sideways with the wheel to its last controls', async () => {
    const { page } = await open('1', { width: 800, height: 1100 });
    const bar = page.getByRole('toolbar', { name: 'Audition' });
    const b = await box(bar);
    const last = bar.getByText('with transport');
    expect((await box(last)).x + (await box(last)).width).toBeGreaterThan(b.x + b.width);
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.wheel(0, 600);
    await poll(async () => (await box(last)).x + (await box(last)).width).toBeLessThanOrEqual(b.x + b.width);
  });
});

describe('the Sound panel', () => {
  it('keeps the LFO buttons where they are while Scan’s note comes and goes', async () => {
    const { page } = await open('1', { width: 1280, height: 820 });
    await page.getByRole('tab', { name: 'Sound' }).click();
    const lfo = page.getByRole('button', { name: /^LFO 1/ });
    const before = (await box(lfo)).y;
    await page.getByRole('button', { name: 'Scan', exact: true }).click();
    await page.getByText(/^Scan is sweeping X/).waitFor();
    expect((await box(lfo)).y).toBeCloseTo(before, 0);
    await page.getByRole('button', { name: 'Scan', exact: true }).click();
    await poll(() => page.getByText(/^Scan is sweeping X/).isVisible()).toBe(false);
    expect((await box(lfo)).y).toBeCloseTo(before, 0);
  });
});

/** Drops a volume of cols × rows × layers 64-sample frames. */
async function dropVolume(page: Page, cols: number, rows: number, layers: number) {
  const count = cols * rows * layers;
  const samples = Float32Array.from({ length: count * 64 }, (_, i) => Math.sin((2 * Math.PI * (i % 64)) / 64) * 0.5);
  const bytes = Array.from(floatWav(samples, [clmChunk(64), wt3dChunk(64, cols, rows, layers)]));
  const transfer = await page.evaluateHandle((b) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(b)], 'volume.wav', { type: 'audio/wav' }));
    return dt;
  }, bytes);
  const target = page.getByRole('application', { name: 'Lumatrope workspace' });
  await target.dispatchEvent('dragover', { dataTransfer: transfer });
  await target.dispatchEvent('drop', { dataTransfer: transfer });
  await table(page).getByText(`${cols} × ${rows} × ${layers}`).waitFor();
}

describe('a volume in the grid', () => {
  it('leaves the last column numbers free of the layer tag', async () => {
    const { page } = await open('1', { width: 1600, height: 1000 });
    await dropVolume(page, 16, 4, 4);
    const grid = await box(table(page).locator('canvas[aria-label="Wavetable grid"]'));
    const tag = await box(table(page).getByText(/layer 1 \/ 4/));
    expect(tag.y + tag.height).toBeLessThanOrEqual(grid.y);
    // The header of column 16 selects its column.
    await page.mouse.click(grid.x + grid.width - 12, grid.y + 6);
    await poll(() => editor(page).getByText('4 selected').count()).toBe(1);
  });
});
