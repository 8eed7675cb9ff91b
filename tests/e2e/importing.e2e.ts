// The shared import widgets and the web view's audio decoder in Chromium, driven as a person would.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { newContext, poll, useBrowserSite } from './harness';

interface ImportingTest {
  previewing(): boolean;
  note(): number | null;
  decodeMuLaw(): Promise<DecodeOutcome>;
  decodeBytes(bytes: number[], name: string): Promise<DecodeOutcome>;
}

interface DecodeOutcome {
  sampleRate?: number;
  length?: number;
  peak?: number;
  hint?: number;
  error?: string;
}

declare global {
  interface Window {
    __importing: ImportingTest;
  }
}

const env = useBrowserSite();
let context: BrowserContext | undefined;

// Screenshots to look at, outside the shared build folders.
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

afterEach(async () => {
  await context?.close();
  context = undefined;
});

async function open(options: { theme?: string; viewport?: { width: number; height: number } } = {}) {
  context = await newContext(env.browser, { viewport: options.viewport ?? { width: 1000, height: 760 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript((theme) => localStorage.setItem('lumatrope.theme', theme), options.theme ?? 'midnight');
  await page.goto(`${env.url}tests/pages/importing.html`);
  await page.getByRole('dialog', { name: 'Sample to wavetable' }).waitFor();
  return { page, errors };
}

const dialogState = async (page: Page) =>
  JSON.parse((await page.getByTestId('state').textContent()) ?? '{}') as {
    dims: number;
    axes: { role: string; count: number }[];
    name: string;
    created: number;
  };

const previewing = (page: Page) => page.evaluate(() => window.__importing.previewing());

describe('shape editor', () => {
  it('switches between row, grid and volume and edits each active axis in place', async () => {
    const { page, errors } = await open();
    const dialog = page.getByRole('dialog', { name: 'Sample to wavetable' });
    const total = dialog.locator('.total');
    await poll(() => total.textContent()).toBe('64 frames');
    expect(await dialog.getByRole('button', { name: 'Row' }).getAttribute('aria-pressed')).toBe('true');
    expect(await dialog.getByRole('combobox', { name: 'Y · rows represents' }).count()).toBe(0);

    await dialog.getByRole('button', { name: 'Grid' }).click();
    await poll(() => total.textContent()).toBe('64 × 8 = 512 frames');
    expect(await dialog.getByRole('combobox', { name: 'Y · rows represents' }).inputValue()).toBe('time');

    // The Z axis keeps its Method role: its count is the role's, shown as text rather than a menu.
    await dialog.getByRole('button', { name: 'Volume' }).click();
    await poll(() => total.textContent()).toBe('64 × 8 × 2 = 1024 frames');
    expect(await dialog.getByRole('combobox', { name: 'Z · layers steps' }).count()).toBe(0);
    expect(await dialog.getByTitle('Set by the role').textContent()).toBe('2');

    await dialog.getByRole('combobox', { name: 'X · columns steps' }).selectOption('128');
    await poll(() => total.textContent()).toBe('128 × 8 × 2 = 2048 frames · more than 1024; use fewer steps');
    expect(await total.getAttribute('class')).toContain('over');

    await dialog.getByRole('combobox', { name: 'Y · rows represents' }).selectOption('brightness');
    const y = dialog.getByRole('combobox', { name: 'Y · rows represents' });
    expect(await y.getAttribute('title')).toBe('Progressively low-passed: full brightness to dark');
    expect((await dialogState(page)).axes).toEqual([
      { role: 'time', count: 128 },
      { role: 'brightness', count: 8 },
      { role: 'method', count: 2 },
    ]);

    // A role with a fixed count takes it over at once, and follows when the count it stands for changes.
    await dialog.getByRole('combobox', { name: 'X · columns represents' }).selectOption('method');
    await poll(() => total.textContent()).toBe('2 × 8 × 2 = 32 frames');
    await dialog.getByRole('spinbutton', { name: 'Methods' }).fill('3');
    await poll(() => total.textContent()).toBe('3 × 8 × 3 = 72 frames');

    // Narrowing to a row keeps the other axes for when the shape widens again.
    await dialog.getByRole('button', { name: 'Row' }).click();
    await poll(() => total.textContent()).toBe('3 frames');
    expect((await dialogState(page)).axes).toEqual([
      { role: 'method', count: 3 },
      { role: 'brightness', count: 8 },
      { role: 'method', count: 3 },
    ]);
    expect(errors).toEqual([]);
  });

  it('draws only the chosen layout as chosen: at once on a click, under the pointer, and beside the keyboard’s ring', async () => {
    const { page, errors } = await open();
    const layout = page.getByRole('dialog', { name: 'Sample to wavetable' }).getByRole('group', { name: 'Layout' });
    const grid = layout.getByRole('button', { name: 'Grid' });
    /** The buttons marked chosen, those drawn with the accent border or text as painted now, and those with a ring. */
    const looks = () =>
      layout.getByRole('button').evaluateAll((buttons) => {
        const probe = document.body.appendChild(document.createElement('span'));
        probe.style.color = 'var(--accent)';
        const accent = getComputedStyle(probe).color;
        probe.remove();
        const names = (test: (b: Element, s: CSSStyleDeclaration) => boolean) =>
          buttons.filter((b) => test(b, getComputedStyle(b))).map((b) => b.textContent?.trim());
        return {
          pressed: names((b) => b.getAttribute('aria-pressed') === 'true'),
          accentBorder: names((_, s) => s.borderTopColor === accent),
          accentText: names((_, s) => s.color === accent),
          ring: names((_, s) => s.outlineStyle !== 'none'),
          accentRing: names((_, s) => s.outlineStyle !== 'none' && s.outlineColor === accent),
        };
      });
    const chosen = (name: string, ring: string[] = []) => ({
      pressed: [name],
      accentBorder: [name],
      accentText: [name],
      ring,
      accentRing: [],
    });

    // Read right after the click: the border that leaves Row doesn't linger, and a click draws no ring.
    await grid.click();
    expect(await looks()).toEqual(chosen('Grid'));
    await grid.hover();
    expect(await looks()).toEqual(chosen('Grid'));
    await page.keyboard.press('Shift+Tab');
    expect(await looks()).toEqual(chosen('Grid', ['Row']));
    expect(errors).toEqual([]);
  });

  it('disables the layouts that are not allowed, fixes a role’s count and offers an odd count in place', async () => {
    const { page, errors } = await open();
    const row = page.getByRole('region', { name: 'Row only' });
    expect(await row.getByRole('button', { name: 'Grid' }).isDisabled()).toBe(true);
    expect(await row.getByRole('button', { name: 'Volume' }).isDisabled()).toBe(true);
    expect(await row.getByRole('button', { name: 'Row' }).isEnabled()).toBe(true);
    const steps = row.getByRole('combobox', { name: 'X · columns steps' });
    expect(await steps.getAttribute('title')).toBe('Steps along this axis');
    const offered = await steps.locator('option').allTextContents();
    expect(offered).toEqual(['2', '3', '4', '5', '6', '7', '8', '10', '12', '16', '24', '32', '48', '64', '96', '128', '256']);
    expect(await steps.inputValue()).toBe('7');
    // The inactive Y axis has the fixed role: its count is set even though it is not shown.
    const state = JSON.parse((await page.getByTestId('insert-state').textContent()) ?? '{}');
    expect(state.axes[1]).toEqual({ role: 'fixed', count: 3 });
    await row.getByRole('combobox', { name: 'X · columns represents' }).selectOption('fixed');
    expect(await row.getByTitle('Set by the role').textContent()).toBe('3');
    expect(await row.locator('.total').textContent()).toBe('3 frames');
    expect(errors).toEqual([]);
  });
});

describe('preview button', () => {
  it('starts and stops with a click, and stops when its dialog closes', async () => {
    const { page, errors } = await open();
    const dialog = page.getByRole('dialog', { name: 'Sample to wavetable' });
    const button = dialog.getByRole('button', { name: 'Preview' });
    expect(await button.getAttribute('title')).toBe('Listen to this result, scanning across the table (Space)');
    await button.click();
    await poll(() => previewing(page)).toBe(true);
    expect(await page.evaluate(() => window.__importing.note())).toBe(48);
    const stop = dialog.getByRole('button', { name: 'Stop' });
    expect(await stop.getAttribute('class')).toContain('active');
    await stop.click();
    await poll(() => previewing(page)).toBe(false);

    await dialog.getByRole('button', { name: 'Preview' }).click();
    await poll(() => previewing(page)).toBe(true);
    await dialog.getByRole('button', { name: 'Close' }).click();
    await poll(() => previewing(page)).toBe(false);
    expect(await page.evaluate(() => window.__importing.note())).toBeNull();
    expect(errors).toEqual([]);
  });

  it('takes Space everywhere but in a text or number field', async () => {
    const { page, errors } = await open();
    const dialog = page.getByRole('dialog', { name: 'Sample to wavetable' });

    await dialog.getByRole('textbox', { name: 'Name' }).click();
    await page.keyboard.type('Warm pad');
    await dialog.getByRole('spinbutton', { name: 'Pitch' }).click();
    await page.keyboard.press('Space');
    expect((await dialogState(page)).name).toBe('Warm pad');
    expect(await previewing(page)).toBe(false);

    // On a slider Space belongs to the preview.
    await dialog.getByRole('slider', { name: 'Darkest step' }).focus();
    await page.keyboard.press('Space');
    await poll(() => previewing(page)).toBe(true);
    // A held key repeats: only the first press toggles.
    await page.keyboard.down(' ');
    await page.evaluate(() =>
      document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', repeat: true, bubbles: true })),
    );
    await page.keyboard.up(' ');
    await poll(() => previewing(page)).toBe(false);

    // On a focused button Space previews instead of pressing the button.
    await dialog.getByRole('button', { name: 'Create table' }).focus();
    await page.keyboard.press('Space');
    await poll(() => previewing(page)).toBe(true);
    await page.keyboard.press('Space');
    await poll(() => previewing(page)).toBe(false);
    expect((await dialogState(page)).created).toBe(0);
    expect(errors).toEqual([]);
  });

  it('is disabled without a result, but still stops a preview whose result went away', async () => {
    const { page, errors } = await open();
    const dialog = page.getByRole('dialog', { name: 'Sample to wavetable' });
    const noResult = dialog.getByRole('checkbox', { name: 'No result' });
    await dialog.getByRole('button', { name: 'Preview' }).click();
    await poll(() => previewing(page)).toBe(true);
    await noResult.check();
    const stop = dialog.getByRole('button', { name: 'Stop' });
    expect(await stop.isEnabled()).toBe(true);
    await stop.click();
    await poll(() => previewing(page)).toBe(false);
    expect(await dialog.getByRole('button', { name: 'Preview' }).isDisabled()).toBe(true);
    await page.locator('body').press('Space');
    expect(await previewing(page)).toBe(false);
    expect(errors).toEqual([]);
  });
});

describe('decoding in the web view', () => {
  it('reads a WAV encoding the module refuses as plain audio at 44,100 Hz', async () => {
    const { page } = await open();
    const outcome = await page.evaluate(() => window.__importing.decodeMuLaw());
    expect(outcome.error).toBeUndefined();
    expect(outcome.sampleRate).toBe(44100);
    // One second at 8 kHz comes back as one second at the decoder's rate, at the tone's level.
    expect(outcome.length).toBeGreaterThan(44000);
    expect(outcome.length).toBeLessThan(44200);
    expect(outcome.peak).toBeGreaterThan(0.45);
    expect(outcome.hint).toBeUndefined();
  });

  it('refuses what neither decoder reads, naming the file', async () => {
    const { page } = await open();
    const cases: [string, number[]][] = [
      ['photo.wav', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 73, 72, 68, 82]],
      ['cut.wav', [0x52, 0x49, 0x46, 0x46, 36, 0, 0, 0, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6d]],
      ['notes.mp3', [...'just some text'].map((c) => c.charCodeAt(0))],
    ];
    for (const [name, bytes] of cases) {
      const outcome = await page.evaluate(([b, n]) => window.__importing.decodeBytes(b, n), [bytes, name] as const);
      expect(outcome.error, name).toBe(`“${name}” isn’t an audio format this system can decode.`);
    }
  });
});

describe('screenshots', () => {
  it.each([
    ['midnight', { width: 1280, height: 820 }],
    ['daylight', { width: 720, height: 560 }],
  ])('%s at %o', async (theme, viewport) => {
    const { page, errors } = await open({ theme, viewport });
    const dialog = page.getByRole('dialog', { name: 'Sample to wavetable' });
    await dialog.getByRole('button', { name: 'Volume' }).click();
    await dialog.getByRole('combobox', { name: 'X · columns steps' }).selectOption('128');
    await dialog.getByRole('button', { name: 'Preview' }).click();
    await poll(() => previewing(page)).toBe(true);
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, `importing-${theme}-${viewport.width}.png`) });
    expect(errors).toEqual([]);
  });
});
