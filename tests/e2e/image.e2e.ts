// Pictures into tables in Chromium: the real image worker's luma maps, and the image dialog in the workspace as a
// person uses it, from a dropped file and from New → Image.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { tooLargeImageMessage } from '../../src/lib/importing/imageHeader';
import { headerOnlyPng } from '../../src/lib/importing/testPictures';
import { newContext, poll, statusShown, useBrowserSite } from './harness';

const env = useBrowserSite();
let context: BrowserContext | undefined;
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

afterEach(async () => {
  await context?.close();
  context = undefined;
});

/**
 * What the test pictures show, 64 × 64 pixels: "alpha" is transparent white on the left half and opaque white on
 * the right; "probe" is white below and black above, but a mid-grey band over its right-most 16 columns.
 */
type Picture = 'alpha' | 'probe';

/** The picture as PNG bytes, drawn by the page. */
function pngBytes(page: Page, picture: Picture): Promise<number[]> {
  return page.evaluate(async (picture) => {
    const canvas = new OffscreenCanvas(64, 64);
    const ctx = canvas.getContext('2d')!;
    if (picture === 'alpha') {
      ctx.fillStyle = 'rgba(255, 255, 255, 0)';
      ctx.clearRect(0, 0, 32, 64);
      ctx.fillStyle = '#fff';
      ctx.fillRect(32, 0, 32, 64);
    } else {
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, 64, 32);
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 32, 64, 32);
      ctx.fillStyle = 'rgb(128, 128, 128)';
      ctx.fillRect(48, 0, 16, 64);
    }
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  }, picture);
}

describe('the image worker', () => {
  async function lumaOf(picture: Picture, orientation: 'rows' | 'columns', width: number, lines: number) {
    context = await newContext(env.browser);
    const page = await context.newPage();
    await page.goto(`${env.url}tests/pages/image.html`);
    await page.waitForSelector('body[data-ready]', { state: 'attached' });
    const bytes = await pngBytes(page, picture);
    const map = await page.evaluate(
      ([bytes, orientation, width, lines]) =>
        window.__image.luma(new File([new Uint8Array(bytes)], 'test.png', { type: 'image/png' }), width, lines, orientation),
      [bytes, orientation, width, lines] as const,
    );
    return (line: number, x: number) => map[line * width + x];
  }

  it('reads transparent pixels as black', async () => {
    const at = await lumaOf('alpha', 'rows', 64, 8);
    for (const line of [0, 7]) {
      expect(at(line, 2)).toBeLessThan(0.02);
      expect(at(line, 61)).toBeGreaterThan(0.98);
    }
  });

  it('with "columns" makes its first line the left column and its last the right, each read from the bottom up', async () => {
    const at = await lumaOf('probe', 'columns', 64, 64);
    // Left column: white at the bottom, read first; black at the top, read last.
    expect(at(0, 2)).toBeGreaterThan(0.98);
    expect(at(0, 61)).toBeLessThan(0.02);
    // Right column: the grey band all the way.
    expect(at(63, 2)).toBeCloseTo(128 / 255, 1);
    expect(at(63, 61)).toBeCloseTo(128 / 255, 1);
    // Rows for comparison: the top row is black, then grey on the right.
    const rows = await lumaOf('probe', 'rows', 64, 64);
    expect(rows(0, 2)).toBeLessThan(0.02);
    expect(rows(0, 61)).toBeCloseTo(128 / 255, 1);
  });
});

describe('the image dialog in the workspace', () => {
  async function open(options: { viewport?: { width: number; height: number }; theme?: string; handles?: boolean } = {}) {
    context = await newContext(env.browser, { viewport: options.viewport ?? { width: 1280, height: 820 } });
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.addInitScript((theme) => localStorage.setItem('lumatrope.theme', theme), options.theme ?? 'midnight');
    // The workspace's test page is the same workspace with handles on its table document.
    await page.goto(options.handles ? `${env.url}tests/pages/workspace.html` : env.url);
    await page.locator('.centre').getByText('Frame 1').first().waitFor();
    return { page, errors };
  }

  async function drop(page: Page, name: string, bytes: number[] | Uint8Array) {
    const transfer = await page.evaluateHandle(
      ([name, bytes]) => {
        const dt = new DataTransfer();
        dt.items.add(new File([new Uint8Array(bytes)], name, { type: 'image/png' }));
        return dt;
      },
      [name, Array.from(bytes)] as const,
    );
    const target = page.getByRole('application', { name: 'Lumatrope workspace' });
    await target.dispatchEvent('dragover', { dataTransfer: transfer });
    await target.dispatchEvent('drop', { dataTransfer: transfer });
  }

  it('makes a dropped PNG with alpha a row of 64 frames named after the file', async () => {
    const { page, errors } = await open();
    await drop(page, 'dusk.png', await pngBytes(page, 'alpha'));
    const dialog = page.getByRole('dialog', { name: 'Import image “dusk.png”' });
    await dialog.getByText('64 frames × 2048 samples').waitFor();
    await expect(dialog.getByRole('img', { name: 'Depth map preview' }).isVisible()).resolves.toBe(true);
    await dialog.getByText('depth map · 64 lines').waitFor();
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    await statusShown(page, 'Imported 64 frames');
    await expect(dialog.count()).resolves.toBe(0);
    await expect(page.getByRole('textbox', { name: 'Table name' }).inputValue()).resolves.toBe('dusk');
    expect(errors).toEqual([]);
  });

  it('from New → Image, refuses a layout over 1024 frames in the preview and keeps every control', async () => {
    const { page, errors } = await open();
    const bytes = await pngBytes(page, 'probe');
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'New' }).click();
    await page.getByRole('menuitem', { name: /^Image/ }).click();
    await (await chooser).setFiles({ name: 'probe.png', mimeType: 'image/png', buffer: Buffer.from(bytes) });
    const dialog = page.getByRole('dialog', { name: 'Import image “probe.png”' });
    await dialog.getByText('64 frames × 2048 samples').waitFor();

    // Three Image axes of 64, 8 and 4: 2048 lines the worker is never asked for.
    await dialog.getByRole('button', { name: 'Volume' }).click();
    await dialog.getByRole('combobox', { name: 'Y · rows represents' }).selectOption('image');
    await dialog.getByRole('combobox', { name: 'Z · layers represents' }).selectOption('image');
    await dialog.getByText('That makes 2048 frames; use fewer steps (at most 1024).').waitFor();
    for (const name of ['Contrast', 'Gamma', 'Smoothing']) {
      await expect(dialog.getByRole('slider', { name }).isVisible()).resolves.toBe(true);
    }
    await expect(dialog.getByRole('button', { name: 'Import', exact: true }).isDisabled()).resolves.toBe(true);

    // Back within the limit: a 64 × 8 grid of Image lines with a contrast sweep over 2 layers.
    await dialog.getByRole('combobox', { name: 'Z · layers represents' }).selectOption('contrast');
    await dialog.getByRole('combobox', { name: 'Z · layers steps' }).selectOption('2');
    await dialog.getByText('64 × 8 × 2 × 2048 samples').waitFor();
    await dialog.getByRole('group', { name: 'Shown layer' }).getByRole('button', { name: '2' }).click();
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    await statusShown(page, 'Imported 64 × 8 × 2');
    await page.getByRole('region', { name: 'Table' }).getByText('64 × 8 × 2').first().waitFor();
    expect(errors).toEqual([]);
  });

  it.each([
    ['midnight', { width: 1280, height: 820 }],
    ['daylight', { width: 760, height: 560 }],
  ] as const)('lays its controls out without overlap (%s, %o)', async (theme, viewport) => {
    const { page } = await open({ theme, viewport });
    await drop(page, 'dusk.png', await pngBytes(page, 'probe'));
    const dialog = page.getByRole('dialog', { name: 'Import image “dusk.png”' });
    await dialog.getByText('64 frames × 2048 samples').waitFor();
    await dialog.getByRole('button', { name: 'Grid' }).click();
    await dialog.getByText('64 × 8 × 2048 samples').waitFor();
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, `image-dialog-${theme}-${viewport.width}.png`) });
    // Every control inside the dialog's width: nothing cut off at the side.
    const box = (await dialog.boundingBox())!;
    for (const control of await dialog.locator('button, select, input').all()) {
      const b = await control.boundingBox();
      if (!b) continue;
      expect(b.x).toBeGreaterThanOrEqual(box.x - 1);
      expect(b.x + b.width).toBeLessThanOrEqual(box.x + box.width + 1);
    }
  });

  /** The imported table's frames, each as the sum of its samples and the sum weighted by position. */
  const tableSums = (page: Page) =>
    page.evaluate(() =>
      (window as unknown as { __workspace: { tableDoc: { frames: Float32Array[] } } }).__workspace.tableDoc.frames.map((f) => {
        let sum = 0;
        let moment = 0;
        f.forEach((v, i) => {
          sum += v;
          moment += v * i;
        });
        return [f.length, sum, moment];
      }),
    );

  it('builds ten presses of a slider once, at the last value, and imports what that value alone makes', async () => {
    const { page, errors } = await open({ handles: true });
    const builds: string[] = [];
    page.on('console', (m) => {
      if (m.text().startsWith('Image probe.png: built ')) builds.push(m.text());
    });
    const bytes = await pngBytes(page, 'probe');
    const importWith = async (set: (contrast: ReturnType<Page['getByRole']>) => Promise<void>) => {
      await drop(page, 'probe.png', bytes);
      const dialog = page.getByRole('dialog', { name: 'Import image “probe.png”' });
      await dialog.getByText('64 frames × 2048 samples').waitFor();
      await set(dialog.getByRole('slider', { name: 'Contrast' }));
      await dialog.getByText('1.10', { exact: true }).waitFor();
      await dialog.getByRole('button', { name: 'Import', exact: true }).click();
      await statusShown(page, 'Imported 64 frames');
      return tableSums(page);
    };

    const pressed = await importWith(async (contrast) => {
      await poll(() => builds.length).toBe(1);
      // The page's clock stands still: no frame is painted, so nothing is built until it runs.
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
      for (let i = 0; i < 10; i++) await contrast.press('ArrowRight');
      expect(builds).toHaveLength(1);
    });
    // Import built the last value then, once, with the clock still standing.
    expect(builds).toHaveLength(2);
    await page.clock.resume();
    builds.length = 0;
    const typed = await importWith(async (contrast) => {
      await poll(() => builds.length).toBe(1);
      await contrast.fill('1.1');
      await poll(() => builds.length).toBe(2);
    });
    expect(pressed).toHaveLength(64);
    expect(pressed).toEqual(typed);
    expect(errors).toEqual([]);
  });

  it('names the size of a picture too large to open and the largest that opens', async () => {
    const { page, errors } = await open();
    await drop(page, 'vast.png', headerOnlyPng(30000, 30000));
    const dialog = page.getByRole('dialog', { name: 'Import image “vast.png”' });
    await dialog
      .getByRole('alert')
      .getByText(tooLargeImageMessage({ width: 30000, height: 30000 }))
      .waitFor();
    await expect(dialog.getByRole('button', { name: 'Import', exact: true }).isDisabled()).resolves.toBe(true);
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'image-dialog-too-large.png') });
    expect(errors).toEqual([]);
  });
});
