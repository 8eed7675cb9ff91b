// The Sample dialog in the workspace, as a person uses it: a recording picked from the New menu or dropped on the
// window, the range chosen on the overview, a method picked, and the result created or inserted.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { floatWav } from '../../src/lib/importing/testFiles';
import { newContext, poll, statusShown, useBrowserSite } from './harness';

const env = useBrowserSite();
let context: BrowserContext | undefined;
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

afterEach(async () => {
  await context?.close();
  context = undefined;
});

const rate = 44100;

/** 0.2 s of silence, a 220 Hz saw of 0.6 s, a pause of 0.3 s, a second one and 0.2 s of silence. */
function pluck(): Float32Array {
  const part = (hz: number, seconds: number) =>
    Array.from({ length: Math.round(seconds * rate) }, (_, i) => {
      if (hz === 0) return 0;
      let x = 0;
      for (let k = 1; k <= 10; k++) x += Math.sin((2 * Math.PI * hz * k * i) / rate) / k;
      return 0.4 * x;
    });
  return Float32Array.from([...part(0, 0.2), ...part(220, 0.6), ...part(0, 0.3), ...part(220, 0.6), ...part(0, 0.2)]);
}

const pluckWav = Buffer.from(floatWav(pluck()));

const analytics = {
  endpoint: 'https://signals.lumatrope.test/v2/namespace/com.qel/',
  appId: '0F3C1A52-7B9E-4D21-8C6A-2E5B9D0A4F17',
};

interface Signal {
  type: string;
  payload: Record<string, string>;
}

async function open(options: { viewport?: { width: number; height: number }; theme?: string } = {}) {
  context = await newContext(env.browser, { viewport: options.viewport ?? { width: 1280, height: 820 } });
  const signals: Signal[] = [];
  await context.route('https://signals.lumatrope.test/**', async (route) => {
    if (route.request().method() === 'POST') signals.push(...(JSON.parse(route.request().postData() ?? '[]') as Signal[]));
    await route.fulfill({
      status: 200,
      headers: { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'Content-Type' },
      body: '',
    });
  });
  await context.addInitScript(`window.__LUMATROPE_TEST_ANALYTICS__ = ${JSON.stringify(analytics)};`);
  const page = await context.newPage();
  const errors: string[] = [];
  const lines: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => lines.push(m.text()));
  await page.addInitScript((theme) => localStorage.setItem('lumatrope.theme', theme), options.theme ?? 'midnight');
  await page.goto(env.url);
  await table(page).getByText('64 frames').waitFor();
  return { page, errors, lines, signals };
}

const table = (page: Page) => page.getByRole('region', { name: 'Table' });
const dialog = (page: Page) => page.getByRole('dialog', { name: /^Sample → wavetable/ });
const info = (page: Page) => dialog(page).locator('.info');
const caption = (page: Page) => dialog(page).locator('.shape-caption');

async function pickFromNewMenu(page: Page, bytes = pluckWav, name = 'Pluck.wav') {
  await page.locator('header.top').getByRole('button', { name: 'New', exact: true }).click();
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('menu', { name: 'New' }).getByRole('menuitem', { name: 'Sample' }).click();
  const picker = await chooser;
  expect(picker.isMultiple()).toBe(false);
  await picker.setFiles({ name, mimeType: 'audio/wav', buffer: bytes });
  await dialog(page).waitFor();
}

/** Drops the WAV on the workspace as a file manager would. */
async function dropRecording(page: Page, bytes = pluckWav, name = 'Dropped.wav') {
  const transfer = await page.evaluateHandle(
    ([data, fileName]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(data)], fileName, { type: 'audio/wav' }));
      return dt;
    },
    [Array.from(bytes), name] as const,
  );
  await page.locator('.workspace').dispatchEvent('drop', { dataTransfer: transfer });
  await dialog(page).waitFor();
}

/** The overview's box, and a point at a fraction of the recording. */
async function overview(page: Page) {
  const canvas = dialog(page).getByRole('img', { name: 'Sample overview' });
  const box = (await canvas.boundingBox())!;
  return { box, at: (fraction: number) => ({ x: box.x + fraction * box.width, y: box.y + box.height / 2 }) };
}

async function dragOn(page: Page, from: { x: number; y: number }, to: { x: number; y: number }) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, to.y, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
}

/** The seconds of the information line's "using <from>–<to>s". */
async function using(page: Page): Promise<[number, number]> {
  const m = /using (\d+\.\d\d)–(\d+\.\d\d)s/.exec((await info(page).textContent()) ?? '');
  return m ? [Number(m[1]), Number(m[2])] : [NaN, NaN];
}

describe('a recording from the New menu', () => {
  it('opens on the audible part with Pitched cycles, skips the pause, and follows the range drags', async () => {
    const { page, errors, lines } = await open();
    await pickFromNewMenu(page);
    expect(await page.getByRole('dialog', { name: 'Sample → wavetable: “Pluck”' }).count()).toBe(1);
    expect(await dialog(page).getByRole('radio', { name: 'Pitched cycles' }).isChecked()).toBe(true);
    // 1.9 s in all; the sound runs from 0.2 s to 1.7 s, with 5 ms either side.
    await poll(() => info(page).textContent()).toBe(
      '83,790 samples · 44100 Hz · 1.90s · using 0.19–1.71s (skipping 0.31s of silence) · 64 snapshots',
    );
    await poll(() => caption(page).textContent()).toBe('64 frames');
    expect(await dialog(page).getByRole('spinbutton', { name: 'Pitch' }).inputValue()).toMatch(/^2(19|20)\.\d+$/);
    expect(await dialog(page).getByText('(detected)').count()).toBe(1);
    expect(lines.some((l) => /^Sample dialog “Pluck” \(83790 samples, mode cycles\): silence scan \d+ ms, open \d+ ms$/.test(l))).toBe(
      true,
    );

    // A double-click takes the whole file; then the edges are dragged in.
    const o = await overview(page);
    await page.mouse.dblclick(o.at(0.5).x, o.at(0.5).y);
    await poll(() => using(page)).toEqual([0, 1.9]);
    await dragOn(page, o.at(0.001), o.at(0.25));
    await poll(async () => (await using(page))[0]).toBeCloseTo(0.475, 1);
    await dragOn(page, o.at(0.999), o.at(0.75));
    await poll(async () => (await using(page))[1]).toBeCloseTo(1.425, 1);
    // A press elsewhere starts a new range: over the first note alone, nothing is skipped.
    await dragOn(page, o.at(0.15), o.at(0.4));
    await poll(() => using(page)).toEqual([0.28, 0.76]);
    expect(await info(page).textContent()).not.toContain('skipping');
    await dialog(page).getByRole('button', { name: 'Trim silence' }).click();
    await poll(() => using(page)).toEqual([0.19, 1.71]);
    expect(errors).toEqual([]);
  });

  it('creates a Spectral table under the recording’s name and reports it', async () => {
    const { page, errors, signals } = await open();
    await pickFromNewMenu(page);
    await dialog(page).getByRole('radio', { name: 'Spectral' }).check();
    expect(await dialog(page).getByRole('spinbutton', { name: 'Fundamental' }).count()).toBe(1);
    expect(await dialog(page).getByRole('combobox', { name: 'Analysis window' }).inputValue()).toBe('4096');
    expect(await dialog(page).getByRole('option', { name: '4096 (93 ms)' }).count()).toBe(1);
    await dialog(page).getByRole('button', { name: 'Grid' }).click();
    await dialog(page).getByRole('combobox', { name: 'Y · rows steps' }).selectOption('4');
    await poll(() => caption(page).textContent()).toBe('64 × 4');
    await dialog(page).getByRole('button', { name: 'Create table' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    expect(await page.getByRole('textbox', { name: 'Table name' }).inputValue()).toBe('Pluck');
    await table(page).getByText('64 × 4').waitFor();
    await poll(() => signals.find((s) => s.type === 'sampleImported')?.payload).toMatchObject({
      mode: 'spectral',
      target: 'replace',
      frames: '256',
      dims: '2',
      roles: 'time,time',
    });
    expect(errors).toEqual([]);
  });

  it('shows a failure in place of the preview, and the detected pitch again after typing 0', async () => {
    const { page } = await open();
    await pickFromNewMenu(page);
    const pitch = dialog(page).getByRole('spinbutton', { name: 'Pitch' });
    const detected = await pitch.inputValue();
    await pitch.fill('-5');
    await dialog(page).getByRole('alert').getByText('Enter the pitch of the audio.').waitFor();
    expect(await dialog(page).getByRole('button', { name: 'Create table' }).isDisabled()).toBe(true);
    expect(await dialog(page).getByText('(detected)').count()).toBe(0);
    await dialog(page).getByRole('button', { name: 'Auto' }).waitFor();
    await pitch.fill('0');
    await pitch.press('Tab');
    await poll(() => pitch.inputValue()).toBe(detected);
    await poll(() => dialog(page).getByRole('alert').count()).toBe(0);
    expect(await dialog(page).getByRole('button', { name: 'Create table' }).isEnabled()).toBe(true);

    // Escape closes without a change.
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    expect(await page.getByRole('textbox', { name: 'Table name' }).inputValue()).toBe('Untitled');
  });

  it('says so when the picked file is no audio, and opens nothing', async () => {
    const { page } = await open();
    await page.locator('header.top').getByRole('button', { name: 'New', exact: true }).click();
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('menu', { name: 'New' }).getByRole('menuitem', { name: 'Sample' }).click();
    await (await chooser).setFiles({ name: 'Notes.wav', mimeType: 'audio/wav', buffer: Buffer.from('not a recording at all') });
    await statusShown(page, '“Notes.wav” isn’t an audio format this system can decode.');
    expect(await dialog(page).count()).toBe(0);
  });
});

describe('a dropped recording', () => {
  it('inserts its frames after the selected frame of a row table in one undo step', async () => {
    const { page, errors } = await open();
    await dropRecording(page);
    const insert = dialog(page).getByRole('radio', { name: 'Insert after frame 1' });
    await insert.check();
    expect(await dialog(page).getByRole('combobox', { name: 'Output frame size' }).isDisabled()).toBe(true);
    expect(await dialog(page).getByRole('button', { name: 'Grid' }).isDisabled()).toBe(true);
    await dialog(page).getByRole('combobox', { name: 'X · columns steps' }).selectOption('8');
    await poll(() => caption(page).textContent()).toBe('8 frames');
    await dialog(page).getByRole('button', { name: 'Create table' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    await table(page).getByText('72 frames').waitFor();
    expect(await page.getByRole('textbox', { name: 'Table name' }).inputValue()).toBe('Untitled');
    await expect(page.locator('.centre').getByText('Frame 2', { exact: true }).isVisible()).resolves.toBe(true);
    await page.getByRole('button', { name: 'Undo' }).first().click();
    await table(page).getByText('64 frames').waitFor();
    expect(errors).toEqual([]);
  });

  it('offers no insert while the table is a grid, and shows a volume one layer at a time', async () => {
    const { page, errors } = await open();
    await dropRecording(page);
    await dialog(page).getByRole('button', { name: 'Volume' }).click();
    // X Time 64, Y Time 8, Z Method 2: 1,024 frames, the second layer from Spectral.
    await poll(() => caption(page).textContent()).toBe('64 × 8 × 2');
    expect(await info(page).textContent()).toContain('· 512 snapshots');
    expect(
      await dialog(page)
        .getByRole('radio', { name: /^Insert after frame/ })
        .isDisabled(),
    ).toBe(true);
    const second = dialog(page).getByRole('button', { name: '2', exact: true });
    expect(await second.getAttribute('title')).toBe('Show and play layer 2');
    await second.click();
    expect(await second.getAttribute('aria-pressed')).toBe('true');
    // A third method makes the Method axis three steps long: too many frames, and the shape editor says so.
    const slices = dialog(page).getByRole('checkbox', { name: 'Raw slices' });
    await slices.check();
    await dialog(page).getByRole('alert').getByText('That makes 1536 frames; use fewer steps (at most 1024).').waitFor();
    expect(await dialog(page).getByText('64 × 8 × 3 = 1536 frames · more than 1024; use fewer steps').count()).toBe(1);
    expect(await dialog(page).getByRole('button', { name: 'Create table' }).isDisabled()).toBe(true);
    await slices.uncheck();
    await poll(() => caption(page).textContent()).toBe('64 × 8 × 2');
    await dialog(page).getByRole('button', { name: 'Create table' }).click();
    await table(page).getByText('64 × 8 × 2').waitFor();

    await dropRecording(page);
    await dialog(page).getByRole('button', { name: 'Row' }).click();
    expect(
      await dialog(page)
        .getByRole('radio', { name: /^Insert after frame/ })
        .isDisabled(),
    ).toBe(true);
    expect(errors).toEqual([]);
  });
});

describe('a bank of back-to-back waves', () => {
  it.each([
    { where: 'in the middle', first: 24, last: 39 },
    { where: 'at the start', first: 0, last: 3 },
    { where: 'at the end', first: 48, last: 63 },
  ])('keeps every wave in its slot with silent waves $where, and makes the table of the bank as it is', async ({ first, last }) => {
    const { page, errors } = await open();
    // A bank of 64 waves of 256 samples, each its own, with waves first to last silent.
    const waves = Float32Array.from({ length: 64 * 256 }, (_, i) => {
      const wave = Math.floor(i / 256);
      if (wave >= first && wave <= last) return 0;
      return Math.sin((2 * Math.PI * (1 + (wave % 5)) * (i % 256)) / 256) * (0.3 + wave / 100);
    });
    await pickFromNewMenu(page, Buffer.from(floatWav(waves)), 'Bank.wav');
    expect(await dialog(page).getByRole('radio', { name: 'Wavetable WAV' }).isChecked()).toBe(true);
    await dialog(page).getByRole('combobox', { name: 'Frame size in file' }).selectOption('256');
    await dialog(page).getByRole('combobox', { name: 'Output frame size' }).selectOption('256');
    await dialog(page).getByRole('checkbox', { name: 'Normalize each frame' }).uncheck();
    const skip = dialog(page).getByRole('checkbox', { name: 'Skip silent gaps' });
    expect([await skip.isDisabled(), await skip.isChecked()]).toEqual([true, true]);
    await poll(() => caption(page).textContent()).toBe('64 frames');
    expect(await info(page).textContent()).toBe('16,384 samples · 44100 Hz · 0.37s · using 0.00–0.37s');

    await dialog(page).getByRole('button', { name: 'Create table' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    await table(page).getByText('64 frames').waitFor();

    // The table written out as 32-bit floats is the bank, sample for sample.
    await page.locator('header.top').getByRole('button', { name: 'Export' }).click();
    const exporting = page.getByRole('dialog', { name: 'Export' });
    await exporting
      .getByRole('radiogroup', { name: 'Export for' })
      .getByRole('radio', { name: /^Other tools / })
      .click();
    const download = page.waitForEvent('download');
    await exporting.locator('footer button.primary').click();
    const parts: Buffer[] = [];
    for await (const part of await (await download).createReadStream()) parts.push(part as Buffer);
    const file = Buffer.concat(parts);
    const data = file.subarray(file.indexOf('data', 12, 'latin1') + 8);
    expect(data.length).toBe(waves.length * 4);
    expect(Array.from(new Float32Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length)))).toEqual(Array.from(waves));
    expect(errors).toEqual([]);
  });
});

describe('appearance', () => {
  it.each([
    [1280, 820, 'midnight'],
    [760, 560, 'daylight'],
    [1280, 820, 'daylight'],
    [760, 560, 'midnight'],
  ])('fits %i × %i in %s without clipping the controls', async (width, height, theme) => {
    const { page, errors } = await open({ viewport: { width, height }, theme });
    await dropRecording(page);
    await dialog(page).getByRole('radio', { name: 'Raw slices' }).check();
    await dialog(page).getByRole('button', { name: 'Grid' }).click();
    await dialog(page).getByRole('combobox', { name: 'Y · rows represents' }).selectOption('brightness');
    await poll(() => caption(page).textContent()).toBe('64 × 8');
    // Nothing in the dialog reaches past its right edge.
    const overflow = await dialog(page).evaluate((d) => {
      const right = d.getBoundingClientRect().right;
      return [...d.querySelectorAll('button, input, select, label, p')]
        .filter((el) => el.getBoundingClientRect().right > right + 0.5)
        .map((el) => el.textContent?.trim() || el.getAttribute('aria-label'));
    });
    expect(overflow).toEqual([]);
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, `sample-dialog-${width}x${height}-${theme}.png`) });
    expect(errors).toEqual([]);
  });
});
