// The Build dialog in the workspace, as a person uses it: New → Build table, a preset, a slider, Create and Undo,
// the device lock, the count error, and how the dialog looks.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { newContext, painted, poll, statusShown, useBrowserSite } from './harness';

const env = useBrowserSite();
let context: BrowserContext | undefined;
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

afterEach(async () => {
  await context?.close();
  context = undefined;
});

interface OpenOptions {
  viewport?: { width: number; height: number };
  theme?: string;
  storage?: Record<string, string>;
}

async function open(options: OpenOptions = {}) {
  context = await newContext(env.browser, { viewport: options.viewport ?? { width: 1280, height: 820 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(
    ({ theme, storage }) => {
      localStorage.setItem('lumatrope.theme', theme);
      for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    },
    { theme: options.theme ?? 'midnight', storage: options.storage ?? {} },
  );
  await page.goto(env.url);
  await table(page).getByText('64 frames').waitFor();
  return { page, errors };
}

const table = (page: Page) => page.getByRole('region', { name: 'Table' });
const dialog = (page: Page) => page.getByRole('dialog', { name: 'Build table' });
const preview = (page: Page) => dialog(page).getByRole('region', { name: 'Build preview' });
const create = (page: Page) => dialog(page).getByRole('button', { name: 'Create table' });

async function openBuild(page: Page) {
  await page.locator('header.top').getByRole('button', { name: 'New', exact: true }).click();
  await page.getByRole('menu', { name: 'New' }).getByRole('menuitem', { name: 'Build table' }).click();
  await dialog(page).waitFor();
}

/** A fingerprint of what the preview's grid shows, so a change of the result can be waited for. */
const gridPixels = (page: Page) =>
  preview(page)
    .locator('canvas')
    .first()
    .evaluate((c: HTMLCanvasElement) => c.toDataURL());

describe('the Build dialog', () => {
  it('builds a preset with a moved slider in one undoable step', async () => {
    const { page, errors } = await open();
    await openBuild(page);
    // Over a row the dialog opens as the default grid: Fold across, Brightness down, the seed centred.
    const d = dialog(page);
    expect(await d.getByRole('button', { name: '2D' }).getAttribute('aria-pressed')).toBe('true');
    expect(await d.getByRole('combobox', { name: 'Across (X)' }).inputValue()).toBe('4');
    expect(await d.getByRole('combobox', { name: 'Down (Y)' }).inputValue()).toBe('0');
    expect(await d.getByRole('button', { name: 'Center' }).getAttribute('aria-pressed')).toBe('true');

    await d.getByRole('button', { name: 'Tone grid' }).click();
    expect(await d.getByRole('button', { name: 'Tone grid' }).getAttribute('aria-pressed')).toBe('true');
    expect(await d.getByRole('combobox', { name: 'Seed' }).inputValue()).toBe('saw');
    await d.getByText('brighter 80%').waitFor();

    const before = await gridPixels(page);
    const slider = d.getByRole('slider', { name: 'Across (X) amount' });
    await slider.focus();
    for (let i = 0; i < 30; i++) await page.keyboard.press('ArrowLeft');
    await d.getByText('brighter 50%').waitFor();
    await poll(() => gridPixels(page)).not.toBe(before);
    // A manual change leaves the preset.
    expect(await d.getByRole('button', { name: 'Tone grid' }).getAttribute('aria-pressed')).toBe('false');

    await create(page).click();
    expect(await dialog(page).count()).toBe(0);
    await statusShown(page, 'Built 8 × 8 grid');
    await table(page).getByText('8 × 8').waitFor();
    // The seed's cell, the lower middle of the grid, is the current frame.
    await page.locator('.centre').getByText('Frame 4, 4', { exact: true }).first().waitFor();

    await page.getByRole('button', { name: 'Undo', exact: true }).click();
    await table(page).getByText('64 frames').waitFor();
    expect(await table(page).getByText('8 × 8').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Undo', exact: true }).isEnabled()).toBe(false);
    expect(errors).toEqual([]);
  });

  it('opens locked to a stored SWN, and shows the count error in place of the preview', async () => {
    const { page, errors } = await open({ storage: { 'lumatrope.buildFor': 'swn' } });
    await openBuild(page);
    const d = dialog(page);
    expect(await d.getByRole('combobox', { name: 'Build for' }).inputValue()).toBe('swn');
    await d.getByText('4ms SWN reads a 3 × 3 × 3 volume of 512-sample waves, so the shape is set for it.', { exact: false }).waitFor();
    expect(await d.getByRole('button', { name: '3D' }).getAttribute('aria-pressed')).toBe('true');
    expect(await d.getByRole('button', { name: '3D' }).isDisabled()).toBe(true);
    expect(await d.getByRole('combobox', { name: 'Layers (Z)', exact: true }).isDisabled()).toBe(true);
    expect(await d.getByRole('checkbox', { name: 'Normalize each frame' }).isChecked()).toBe(true);
    expect(await d.getByRole('radiogroup', { name: 'Layer' }).getByRole('radio').count()).toBe(3);

    // Unlocked, a volume too large for a table.
    await d.getByRole('combobox', { name: 'Build for' }).selectOption('');
    expect(await page.evaluate(() => localStorage.getItem('lumatrope.buildFor'))).toBe('');
    for (const name of ['Columns (X)', 'Rows (Y)', 'Layers (Z)'])
      await d.getByRole('combobox', { name, exact: true }).selectOption('16');
    await preview(page).getByText('Tables can hold 1–1024 frames.').waitFor();
    expect(await create(page).isDisabled()).toBe(true);

    // The classic morph's Frames field: 3 still makes the five waveforms.
    await d.getByRole('button', { name: 'Classic morph' }).click();
    await d.getByRole('spinbutton', { name: 'Frames' }).fill('3');
    await create(page).click();
    await statusShown(page, 'Built 5 frames');
    await table(page).getByText('5 frames').waitFor();
    expect(errors).toEqual([]);
  });
});

describe('what the Build dialog says and plays', () => {
  it('warns of a seed with one harmonic, keeps the walk on one axis, and plays a clicked frame alone', async () => {
    const { page, errors } = await open();
    await openBuild(page);
    const d = dialog(page);
    const across = d.getByRole('combobox', { name: 'Across (X)' });
    const down = d.getByRole('combobox', { name: 'Down (Y)' });
    await d.getByRole('combobox', { name: 'Seed' }).selectOption('sine');
    await across.selectOption('0');
    const note = d.getByRole('note');
    await note.getByText('This seed has a single harmonic, so filters, phase and formant can only remove', { exact: false }).waitFor();
    await down.selectOption('4');
    await poll(() => note.count()).toBe(0);

    await across.selectOption('-2');
    await d.getByText('The X axis runs through the basic waveforms, so they take the seed’s place.').waitFor();
    expect(await down.locator('option', { hasText: 'Basic waveforms' }).isDisabled()).toBe(true);
    expect(await across.locator('option', { hasText: 'Basic waveforms' }).isDisabled()).toBe(false);

    // The third cell of the second row of the 8 × 8 grid, then the same cell again to let go.
    const grid = preview(page).locator('canvas').first();
    const box = (await grid.boundingBox())!;
    const cell = { x: box.width * (2.5 / 8), y: box.height * (1.5 / 8) };
    await grid.click({ position: cell });
    await d.getByText('Playing frame 3, 2').waitFor();
    await d.getByRole('button', { name: 'Stop' }).waitFor();
    await d.getByRole('button', { name: 'Scan' }).click();
    await d.getByText('Click a frame to hear it alone, or drag between frames', { exact: false }).waitFor();
    await grid.click({ position: cell });
    await d.getByText('Playing frame 3, 2').waitFor();
    await grid.click({ position: cell });
    await poll(() => d.getByText('Playing frame').count()).toBe(0);
    // Stopping the preview lets go of a held frame too.
    await grid.click({ position: cell });
    await d.getByRole('button', { name: 'Stop' }).click();
    await d.getByRole('button', { name: 'Preview' }).waitFor();
    expect(await d.getByText('Playing frame').count()).toBe(0);

    await d.getByRole('button', { name: 'Cancel' }).click();
    expect(await dialog(page).count()).toBe(0);
    await table(page).getByText('64 frames').waitFor();
    expect(await page.getByRole('button', { name: 'Undo', exact: true }).isEnabled()).toBe(false);
    expect(errors).toEqual([]);
  });
});

describe('how the Build dialog looks', () => {
  it.each([
    ['large-dark', { width: 1280, height: 820 }, 'midnight', 'Tone cube'],
    ['large-light', { width: 1280, height: 820 }, 'daylight', 'Waveform grid'],
    ['small-dark', { width: 760, height: 560 }, 'midnight', 'Filter sweep'],
    ['small-light', { width: 760, height: 560 }, 'daylight', 'Tone cube'],
  ] as const)('takes a screenshot %s', async (name, viewport, theme, preset) => {
    mkdirSync(shots, { recursive: true });
    const { page, errors } = await open({ viewport, theme });
    await openBuild(page);
    await dialog(page).getByRole('button', { name: preset }).click();
    await painted(page);
    await page.screenshot({ path: join(shots, `build-${name}.png`) });
    // Nothing of the dialog lies outside the window.
    const box = await dialog(page).boundingBox();
    expect(box!.x).toBeGreaterThanOrEqual(0);
    expect(box!.y + box!.height).toBeLessThanOrEqual(viewport.height);
    expect(errors).toEqual([]);
  });
});
