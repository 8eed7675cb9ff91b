// The Edit tab of the workspace as a person uses it: the selection line, a shape over every frame and its undo,
// the filter slider springing back, the frame size, the size picker and the keyframe tools, in two themes.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { poll, statusShown, useWorkspace } from './harness';

const workspace = useWorkspace();
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

async function open({ theme = 'midnight', viewport = { width: 1280, height: 900 } } = {}) {
  const opened = await workspace.open({ viewport, stored: { 'lumatrope.theme': theme } });
  await panel(opened.page).getByRole('button', { name: 'Select all' }).waitFor();
  return opened;
}

const panel = (page: Page) => page.getByRole('tabpanel', { name: 'Edit' });
const undo = (page: Page) => page.getByRole('button', { name: 'Undo', exact: true });
const text = (page: Page, selector: string) => panel(page).locator(selector).first().innerText();

describe('the edit panel in the workspace', () => {
  it('selects all, makes every frame a saw in one step, and one undo takes it back', async () => {
    const { page, errors } = await open();
    const p = panel(page);
    expect(await text(page, '.count')).toBe('Frame 1');
    expect(await text(page, '.scope')).toContain('Applies to this frame.');
    await p.getByRole('button', { name: 'Select all' }).click();
    expect(await text(page, '.count')).toBe('All 64');
    expect(await text(page, '.scope')).toContain('Applies to every frame.');
    const back = p.getByRole('button', { name: 'Just frame 1' });
    expect(await back.getAttribute('title')).toBe('Go back to just the current frame (Esc)');
    const saw = p.getByRole('button', { name: 'Saw' });
    expect(await saw.getAttribute('title')).toBe('Replace every frame with a saw wave');
    expect(await undo(page).isDisabled()).toBe(true);
    await saw.click();
    expect(await undo(page).isEnabled()).toBe(true);
    await undo(page).click();
    expect(await undo(page).isDisabled()).toBe(true);
    await back.click();
    expect(await text(page, '.count')).toBe('Frame 1');
    expect(errors).toEqual([]);
  });

  it('shows the slider’s amount while dragging, keeps one step on release and springs back to 0', async () => {
    const { page, errors } = await open();
    const p = panel(page);
    const slider = p.getByRole('slider', { name: 'Amount' });
    expect(await text(page, '.amount')).toBe('drag to apply');
    const box = (await slider.boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    // About a third of the way towards the left end: a resonant low-pass.
    await page.mouse.move(box.x + box.width * 0.33, y, { steps: 5 });
    await poll(() => text(page, '.amount')).toMatch(/^resonant low-pass \d+%$/);
    await page.mouse.up();
    await poll(() => slider.inputValue()).toBe('0');
    expect(await text(page, '.amount')).toBe('drag to apply');
    expect(await undo(page).isEnabled()).toBe(true);
    // The slider keeps the focus after the drag, and the keys for undo and redo still reach the table.
    expect(await slider.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press('Control+z');
    await poll(() => undo(page).isDisabled()).toBe(true);
    await page.keyboard.press('Control+Shift+z');
    await poll(() => undo(page).isEnabled()).toBe(true);
    await undo(page).click();
    expect(await undo(page).isDisabled()).toBe(true);

    // Out and back to the middle before letting go: no step.
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.8, y, { steps: 4 });
    await page.mouse.move(box.x + box.width / 2, y, { steps: 4 });
    await page.mouse.up();
    expect(await undo(page).isDisabled()).toBe(true);

    // A keyboard step commits 1 % at a time.
    await p.getByRole('combobox', { name: 'Filter or phase effect' }).selectOption({ label: 'Comb' });
    await slider.focus();
    await page.keyboard.press('ArrowRight');
    await poll(() => undo(page).isEnabled()).toBe(true);
    expect(await slider.inputValue()).toBe('0');
    expect(errors).toEqual([]);
  });

  it('picks a 4 × 2 grid and Escape puts the row back; the grid shows its own keyframe tools', async () => {
    const { page, errors } = await open();
    const p = panel(page);
    const trigger = p.getByRole('button', { name: /1 row · 64 frames/ });
    await trigger.click();
    const dialog = page.getByRole('dialog', { name: 'Table size' });
    await dialog.getByRole('tab', { name: 'Grid' }).click();
    await dialog.getByRole('button', { name: '4 × 2', exact: true }).first().click();
    await poll(() => p.getByRole('button', { name: /4 × 2 grid · 8 frames/ }).count()).toBe(1);
    expect(await p.getByRole('button', { name: 'Fill between keyframes' }).count()).toBe(1);
    expect(await p.getByRole('button', { name: 'Reverse frame order' }).count()).toBe(0);
    await page.keyboard.press('Escape');
    await poll(() => p.getByRole('button', { name: /1 row · 64 frames/ }).count()).toBe(1);
    expect(await p.getByRole('button', { name: 'Reverse frame order' }).count()).toBe(1);
    // The classic start table is keyed at its five shapes, so its gaps can be filled.
    expect(await p.getByRole('button', { name: 'Fill all' }).isEnabled()).toBe(true);
    expect(errors).toEqual([]);
  });

  it('resamples to a new frame size without a notice, and fills a grid between its corners with one', async () => {
    const { page, errors } = await open();
    const p = panel(page);
    const size = p.getByRole('combobox', { name: 'Samples per frame' });
    expect(await size.inputValue()).toBe('2048');
    await size.selectOption('1024');
    await poll(() => size.inputValue()).toBe('1024');
    expect(await page.locator('.toast').count()).toBe(0);

    await p.getByRole('button', { name: /1 row · 64 frames/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Table size' });
    await dialog.getByRole('tab', { name: 'Grid' }).click();
    await dialog.getByRole('button', { name: '4 × 4', exact: true }).click();
    await dialog.getByRole('button', { name: 'Done' }).click();
    const fill = p.getByRole('button', { name: 'Fill between keyframes' });
    await p.getByRole('button', { name: 'Clear keys' }).click();
    expect(await fill.isDisabled()).toBe(true);
    await p.getByRole('button', { name: 'Key corners' }).click();
    expect(await text(page, '.hint')).toContain(' · lattice, bilinear fill.');
    await p.getByRole('button', { name: 'Crossfade' }).click();
    expect(await p.getByRole('button', { name: 'Crossfade' }).getAttribute('aria-pressed')).toBe('true');
    await fill.click();
    await statusShown(page, 'Filled between keyframes');
    expect(errors).toEqual([]);
  });
});

describe('how the edit panel looks', () => {
  it.each([
    ['midnight', { width: 1280, height: 900 }],
    ['daylight', { width: 1280, height: 900 }],
    ['midnight', { width: 900, height: 640 }],
  ])('in %s at %o', async (theme, viewport) => {
    const { page, errors } = await open({ theme, viewport });
    mkdirSync(shots, { recursive: true });
    await panel(page).getByRole('button', { name: 'Select all' }).click();
    await page.screenshot({ path: join(shots, `edit-panel-${theme}-${viewport.width}.png`) });
    expect(errors).toEqual([]);
  });
});
