// Morph between tables in the workspace as a person uses it: sources from files, a picture and the current table,
// the volume's layers, holding a frame, and creating the volume.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { clmChunk, floatWav, wt3dChunk } from '../../src/lib/importing/testFiles';
import { statusShown, useWorkspace } from './harness';

const workspace = useWorkspace();
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

const wave = (frames: number, size: number, harmonic: number) =>
  Float32Array.from(
    { length: frames * size },
    (_, i) => Math.sin((2 * Math.PI * harmonic * (i % size)) / size) * (0.3 + (0.7 * Math.floor(i / size)) / frames),
  );
const rowFile = () => Buffer.from(floatWav(wave(64, 256, 1), [clmChunk(256)]));
const gridFile = () => Buffer.from(floatWav(wave(16, 256, 3), [clmChunk(256), wt3dChunk(256, 4, 4, 1)]));

async function openMorph(page: Page) {
  await page.getByRole('button', { name: 'New' }).click();
  await page.getByRole('menuitem', { name: /^Morph between tables/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Morph between tables' });
  await dialog.getByText('Add at least two tables to morph between.').waitFor();
  return dialog;
}

async function addWavetables(page: Page, dialog: ReturnType<Page['getByRole']>, files: { name: string; buffer: Buffer }[]) {
  const chooser = page.waitForEvent('filechooser');
  await dialog.getByRole('button', { name: 'Wavetable file' }).click();
  await (await chooser).setFiles(files.map((f) => ({ ...f, mimeType: 'audio/wav' })));
}

describe('the morph dialog', () => {
  it('morphs a row and a grid into a volume, holds a frame, and creates it', async () => {
    const { page, errors } = await workspace.open();
    const dialog = await openMorph(page);
    await addWavetables(page, dialog, [
      { name: 'dawn.wav', buffer: rowFile() },
      { name: 'dusk.wav', buffer: gridFile() },
    ]);
    const items = dialog.getByRole('listitem');
    await items.nth(0).getByText('64 frames').waitFor();
    await items.nth(1).getByText('4 × 4 grid').waitFor();
    await dialog.getByText('8 × 8 × 8 volume · 2 tables').waitFor();

    const layers = dialog.getByRole('group', { name: 'Shown layer' }).getByRole('button');
    await expect(layers.count()).resolves.toBe(8);
    const titles = await layers.evaluateAll((els) => els.map((e) => e.getAttribute('title')));
    expect([titles[0], titles[1], titles[7]]).toEqual(['Layer 1: dawn', 'Layer 2 (morphed)', 'Layer 8: dusk']);
    await layers.nth(7).click();

    // A click on a cell holds the audition there; Scan lets go.
    const grid = dialog.locator('canvas[aria-label="Wavetable grid"]').last();
    const box = (await grid.boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.06, box.y + box.height * 0.06);
    await dialog.getByText('Playing frame 1, 1, 8').waitFor();
    await dialog.getByRole('button', { name: 'Scan' }).click();
    await dialog.getByText('8 × 8 × 8 volume · 2 tables').waitFor();

    await dialog.getByRole('button', { name: 'Create volume' }).click();
    await statusShown(page, 'Morphed 2 tables through 8 layers');
    await page.getByRole('region', { name: 'Table' }).getByText('8 × 8 × 8').first().waitFor();
    await expect(page.getByRole('textbox', { name: 'Table name' }).inputValue()).resolves.toBe('dawn → dusk');
    expect(errors).toEqual([]);
  });

  it('takes a picture and the current table, refuses a file without a frame size tag, and needs two sources', async () => {
    const { page, errors } = await workspace.open();
    const dialog = await openMorph(page);
    await dialog.getByRole('button', { name: 'Current table' }).click();
    await addWavetables(page, dialog, [{ name: 'hum.wav', buffer: Buffer.from(floatWav(wave(1, 5000, 2))) }]);
    await statusShown(page, 'hum.wav isn’t a wavetable (no frame size tag). Turn it into one with New → Sample first.');

    const png = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(64, 64);
      const ctx = canvas.getContext('2d')!;
      const g = ctx.createLinearGradient(0, 0, 64, 64);
      g.addColorStop(0, '#000');
      g.addColorStop(1, '#fff');
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, 64, 64);
      return Array.from(new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer()));
    });
    const chooser = page.waitForEvent('filechooser');
    await dialog.getByRole('button', { name: 'Image', exact: true }).click();
    await (await chooser).setFiles({ name: 'glow.png', mimeType: 'image/png', buffer: Buffer.from(png) });
    await dialog.getByRole('listitem').nth(1).getByText('Image', { exact: true }).waitFor();
    await dialog.getByText('8 × 8 × 8 volume · 2 tables').waitFor();

    // A smaller grid fits both again.
    await dialog.getByRole('combobox', { name: 'Columns' }).selectOption('4');
    await dialog.getByText('4 × 8 × 8 volume · 2 tables').waitFor();

    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'morph-dialog-midnight-1280.png') });

    await dialog.getByRole('listitem').nth(0).getByRole('button', { name: 'Remove' }).click();
    await dialog.getByText('Add at least two tables to morph between.').waitFor();
    await expect(dialog.getByRole('button', { name: 'Create volume' }).isDisabled()).resolves.toBe(true);
    expect(errors).toEqual([]);
  });

  it('keeps its controls inside the dialog in a 760 × 560 window (daylight)', async () => {
    const { page } = await workspace.open({ viewport: { width: 760, height: 560 }, stored: { 'lumatrope.theme': 'daylight' } });
    const dialog = await openMorph(page);
    await addWavetables(page, dialog, [
      { name: 'dawn.wav', buffer: rowFile() },
      { name: 'dusk.wav', buffer: gridFile() },
    ]);
    await dialog.getByText('8 × 8 × 8 volume · 2 tables').waitFor();
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'morph-dialog-daylight-760.png') });
    const box = (await dialog.boundingBox())!;
    for (const control of await dialog.locator('button, select').all()) {
      const b = await control.boundingBox();
      if (!b) continue;
      expect(b.x).toBeGreaterThanOrEqual(box.x - 1);
      expect(b.x + b.width).toBeLessThanOrEqual(box.x + box.width + 1);
    }
  });
});
