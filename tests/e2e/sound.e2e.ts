// The sound panel in the workspace as a person uses it: the envelope and filter plots by mouse and keys, the
// routes and the matrix, the LFO popover and the CC numbers, in a plain browser and inside a fake plugin host.
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Locator, Page } from 'playwright-core';
import { cutoffText } from '../../src/lib/audition/soundTexts';
import type { SynthSettings } from '../../src/lib/audition/synthSettings';
import { newContext, useBrowserSite } from './harness';

const env = useBrowserSite();
let context: BrowserContext | undefined;

afterEach(async () => {
  await context?.close();
  context = undefined;
});

async function openSound(options: { plugin?: boolean; theme?: string } = {}) {
  context = await newContext(env.browser, { viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript((theme) => localStorage.setItem('lumatrope.theme', theme), options.theme ?? 'midnight');
  if (options.plugin) {
    await page.addInitScript(`window.__LUMATROPE_PLUGIN__ = true; window.ipc = { postMessage: () => {} };`);
  }
  await page.goto(env.url);
  await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor();
  await page.getByRole('tab', { name: 'Sound' }).click();
  await page.getByRole('tablist', { name: 'Envelope' }).waitFor();
  return { page, errors };
}

const stored = (page: Page): Promise<SynthSettings> =>
  page.evaluate(() => JSON.parse(localStorage.getItem('lumatrope.synth') ?? 'null'));

async function centre(locator: Locator): Promise<{ x: number; y: number }> {
  const box = (await locator.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function drag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }): Promise<void> {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
}

describe('envelopes', () => {
  it('drags the attack to the left edge for 1 ms, stores it on release, and Reset puts 5 ms back', async () => {
    const { page, errors } = await openSound();
    const attack = page.getByRole('slider', { name: /^Attack / });
    expect(await attack.getAttribute('aria-label')).toBe('Attack 5 ms · drag sideways');
    const from = await centre(attack);
    await drag(page, from, { x: from.x - 300, y: from.y });
    await page.getByText('A 1 ms', { exact: true }).waitFor();
    expect((await stored(page)).adsr.a).toBeCloseTo(0.001, 9);
    await expect(attack.evaluate((el) => el === document.activeElement)).resolves.toBe(true);

    await page.getByRole('button', { name: 'Reset' }).click();
    await page.getByText('A 5 ms', { exact: true }).waitFor();
    expect((await stored(page)).adsr.a).toBe(0.005);
    expect(errors).toEqual([]);
  });

  it('steps the sustain with the arrow keys without moving the table’s selection, and edits Env 2 on its tab', async () => {
    const { page } = await openSound();
    const sustain = page.getByRole('slider', { name: /^Sustain / });
    await sustain.focus();
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.getByText('S 86%', { exact: true }).waitFor();
    expect(await sustain.getAttribute('aria-valuenow')).toBe('86');
    await page.keyboard.press('ArrowRight');
    await expect(page.locator('.centre').getByText('Frame 1', { exact: true }).isVisible()).resolves.toBe(true);

    await page.getByRole('tab', { name: 'Env 2' }).click();
    await page.getByText('S 30%', { exact: true }).waitFor();
    await page.getByRole('slider', { name: /^Release / }).focus();
    await page.keyboard.press('ArrowLeft');
    const s = await stored(page);
    expect(s.adsr.s).toBe(0.86);
    expect(s.adsr2.r).toBeLessThan(0.6);
  });
});

describe('filter', () => {
  it('ignores a press on the waves, turns on as a low-pass at a press in the plot, and stops dragging at 99 %', async () => {
    const { page } = await openSound();
    const plot = page.getByRole('group', { name: "Filter response over the frame's spectrum" });
    await plot.getByText('Filter off · drag to turn on').waitFor();
    const box = (await plot.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + 100);
    await expect(page.getByRole('radio', { name: 'Off' }).getAttribute('aria-checked')).resolves.toBe('true');

    await page.mouse.click(box.x + 40, box.y + 40);
    await expect(page.getByRole('radio', { name: 'Low' }).getAttribute('aria-checked')).resolves.toBe('true');
    expect(await plot.getByText('Filter off · drag to turn on').count()).toBe(0);
    const s = await stored(page);
    expect(s.filter.type).toBe('lowpass');
    expect(s.filter.cutoff).toBeLessThan(100);

    const handle = page.getByRole('slider', { name: 'Cutoff (left and right) and resonance (up and down)' });
    const from = await centre(handle);
    await drag(page, from, { x: from.x + 60, y: from.y - 400 });
    await page.getByText('Resonance 99%', { exact: true }).waitFor();
    await handle.focus();
    await page.keyboard.press('ArrowUp');
    await page.getByText('Resonance 100%', { exact: true }).waitFor();
    expect(await handle.getAttribute('aria-valuetext')).toMatch(/^\d+ Hz, resonance 100%$/);
    expect((await stored(page)).filter.resonance).toBe(1);
  });

  it('inside a plugin host, with the transport’s note held, takes hostile live values as 0 and raises no error', async () => {
    const { page, errors } = await openSound({ plugin: true });
    await page.getByRole('radio', { name: 'Low' }).click();
    // The transport holds a note while it plays.
    await page.getByRole('button', { name: 'Play' }).click();
    await page.getByRole('status', { name: 'Note' }).getByText('C3').waitFor();
    for (const mod of [
      { lfo: null },
      { lfo: [0.5, 'x', 0.5], cc: 'loud', env: '1' },
      { lfo: [1, 2], env: null, env2: [0.3], vel: {}, key: Infinity, type: 'position' },
      { lfo: [NaN, 0, 0], extra: 3 },
    ]) {
      await page.evaluate(
        (m) => (window as unknown as { __ltPlugin: { receive(message: unknown): void } }).__ltPlugin.receive({ type: 'live', mod: m }),
        mod,
      );
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    }
    expect(errors).toEqual([]);
  });

  it('sets the type with its buttons, and the keyboard moves the cutoff a sixth of an octave', async () => {
    const { page } = await openSound();
    await page.getByRole('radio', { name: 'Band' }).click();
    expect((await stored(page)).filter.type).toBe('bandpass');
    const handle = page.getByRole('slider', { name: 'Cutoff (left and right) and resonance (up and down)' });
    await handle.focus();
    await page.keyboard.press('ArrowRight');
    expect((await stored(page)).filter.cutoff).toBe(2245);
    expect(await handle.getAttribute('aria-valuetext')).toBe(`${cutoffText(2245)}, resonance 20%`);
    await page.keyboard.press('Shift+ArrowDown');
    await page.getByText('Resonance 19%', { exact: true }).waitFor();
  });
});

describe('routes and the matrix', () => {
  it('lists Env 1 → Amp at 100 %, adds LFO 1 → X, moves it to Pitch and removes it', async () => {
    const { page } = await openSound();
    const amp = page.getByRole('slider', { name: 'Env 1 → Amp (0 = notes just gate on and off)' });
    expect(await amp.getAttribute('aria-valuetext')).toBe('100%');
    expect(await amp.getAttribute('aria-valuemin')).toBe('0');

    await page.getByRole('button', { name: 'Add route' }).click();
    const lfo = page.getByRole('slider', { name: 'LFO 1 → X' });
    expect(await lfo.getAttribute('aria-valuetext')).toBe('·');
    await lfo.focus();
    await page.keyboard.press('ArrowRight');
    expect(await lfo.getAttribute('aria-valuetext')).toBe('+5%');
    expect((await stored(page)).mod.lfo[0].x).toBe(0.05);

    await page.getByRole('combobox', { name: 'Target' }).nth(1).selectOption('pitch');
    const pitch = page.getByRole('slider', { name: 'LFO 1 → Pitch' });
    expect(await pitch.getAttribute('aria-valuetext')).toBe('+0.06 st');
    let s = await stored(page);
    expect([s.mod.lfo[0].x, s.mod.lfo[0].pitch]).toEqual([0, 0.05]);

    await page.getByRole('button', { name: 'Remove this route' }).nth(1).click();
    expect(await page.getByRole('slider', { name: 'LFO 1 → Pitch' }).count()).toBe(0);
    s = await stored(page);
    expect(s.mod.lfo[0].pitch).toBe(0);
  });

  it('Delete on a depth sets 0 and leaves the table alone', async () => {
    const { page } = await openSound();
    const amp = page.getByRole('slider', { name: 'Env 1 → Amp (0 = notes just gate on and off)' });
    await amp.focus();
    await page.keyboard.press('Delete');
    expect(await amp.getAttribute('aria-valuetext')).toBe('·');
    await expect(page.getByRole('region', { name: 'Table' }).getByText('64 frames').isVisible()).resolves.toBe(true);
    expect((await stored(page)).mod.env.amp).toBe(0);
  });

  it('keeps the matrix view through a reload, and shows the large matrix until Done', async () => {
    const { page } = await openSound();
    await page.getByRole('radio', { name: 'Matrix' }).click();
    await page.getByRole('grid', { name: 'Modulation matrix' }).waitFor();
    await page.reload();
    await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor();
    await page.getByRole('grid', { name: 'Modulation matrix' }).waitFor();
    expect(await page.getByRole('button', { name: 'Add route' }).count()).toBe(0);

    await page.getByRole('button', { name: 'Maximize the modulation matrix' }).click();
    const modal = page.getByRole('dialog', { name: 'Modulation matrix' });
    await modal.waitFor();
    // The big matrix writes its heads and pitch values in full.
    await modal.getByRole('columnheader', { name: 'Resonance' }).waitFor();
    const cell = modal.getByRole('slider', { name: 'Env 2 → Pitch' });
    await cell.focus();
    for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowUp');
    expect(await cell.getAttribute('aria-valuetext')).toBe('+6.0 st');
    await modal.getByRole('button', { name: 'Done' }).click();
    expect(await modal.count()).toBe(0);
    const compact = page.getByRole('grid', { name: 'Modulation matrix' }).getByRole('slider', { name: 'Env 2 → Pitch' });
    expect(await compact.getAttribute('aria-valuetext')).toBe('+6.0');
  });
});

describe('LFOs and CC numbers', () => {
  it('syncs an LFO to the tempo, refuses tempo 10, clamps CC 200 to 127, and closes on Escape', async () => {
    const { page } = await openSound();
    const button = page.getByRole('button', { name: /^LFO 1/ });
    await button.click();
    const popover = page.getByRole('dialog', { name: 'LFO 1' });
    await popover.getByRole('radio', { name: 'Tempo sync' }).click();
    expect(await popover.getByRole('slider', { name: 'LFO 1 cycle length' }).getAttribute('aria-valuetext')).toBe('1 bar');
    const tempo = popover.getByRole('spinbutton', { name: 'Tempo in BPM' });
    await tempo.fill('10');
    await tempo.press('Enter');
    expect(await tempo.inputValue()).toBe('120');
    await tempo.fill('90');
    await tempo.press('Enter');
    let s = await stored(page);
    expect([s.tempo, s.lfos[0].sync, s.lfos[0].rate]).toEqual([90, 4, 0.5]);

    await page.keyboard.press('Escape');
    expect(await popover.count()).toBe(0);
    expect(await button.getAttribute('title')).toBe('LFO 1: sine, 1 bar · click to change');

    const cc = page.getByRole('spinbutton', { name: 'CC A number' });
    await cc.fill('200');
    await cc.press('Enter');
    expect(await cc.inputValue()).toBe('127');
    s = await stored(page);
    expect(s.cc).toEqual([127, 17, 18]);
  });

  it('inside a plugin host follows the DAW’s tempo and keeps the CC sources', async () => {
    const { page } = await openSound({ plugin: true });
    await page.getByRole('button', { name: /^LFO 2/ }).click();
    const popover = page.getByRole('dialog', { name: 'LFO 2' });
    await popover.getByRole('radio', { name: 'Tempo sync' }).click();
    await popover.getByText('Follows your DAW’s tempo.').waitFor();
    expect(await popover.getByRole('spinbutton', { name: 'Tempo in BPM' }).count()).toBe(0);
    await page.getByRole('spinbutton', { name: 'CC C number' }).waitFor();
  });
});
