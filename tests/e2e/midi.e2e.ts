// MIDI input in the workspace as a person meets it: the desktop program (a fake bridge with three inputs and
// a "midi" event the test pushes) choosing a device, playing a note, learning X from a knob and seeing a failed
// refresh; then the plain browser without MIDI access and a plugin host, where MIDI is not offered.
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { fakeDesktopScript, type FakeDesktop } from './fakeDesktop';
import { newContext, poll, useBrowserSite } from './harness';

declare global {
  interface Window {
    __synth: Record<string, unknown>[];
  }
}

const env = useBrowserSite();
let context: BrowserContext | undefined;

afterEach(async () => {
  await context?.close();
  context = undefined;
});

const pads: FakeDesktop = { midiInputs: ['Pad', 'Keys', 'Drums'] };

async function open(options: { desktop?: FakeDesktop; init?: string; stored?: Record<string, string> } = {}) {
  context = await newContext(env.browser, { viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // The note and control messages the page posts to the synthesiser, in order.
  await page.addInitScript(() => {
    window.__synth = [];
    const post = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (this: MessagePort, message: unknown, ...rest: never[]) {
      const m = message as { type?: string } | null;
      if (m && (m.type === 'noteOn' || m.type === 'noteOff' || m.type === 'control')) window.__synth.push({ ...m });
      return post.call(this, message, ...rest);
    } as typeof post;
  });
  await page.addInitScript((stored) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  }, options.stored ?? {});
  if (options.desktop) await page.addInitScript(fakeDesktopScript(options.desktop));
  if (options.init) await page.addInitScript(options.init);
  await page.goto(env.url);
  await page.getByRole('region', { name: 'Table' }).getByText('64 frames').waitFor();
  await page.getByRole('tab', { name: 'Sound' }).click();
  return { page, errors };
}

const section = (page: Page) => page.getByRole('region', { name: 'MIDI input' });
const choice = (page: Page) => section(page).getByRole('combobox', { name: 'MIDI input' });
const shownChoice = (page: Page) => choice(page).evaluate((s: HTMLSelectElement) => s.selectedOptions[0]?.textContent ?? null);
const hostCalls = (page: Page, cmd: string) =>
  page.evaluate((c) => window.__host.calls.filter(([name]) => name === c).map(([, args]) => args), cmd);
const push = (page: Page, bytes: number[]) => page.evaluate((b) => window.__hostEmit('midi', b), bytes);

describe('MIDI in the desktop program', () => {
  it('lists every device, plays a pushed note from the chosen one and shows it', async () => {
    const { page, errors } = await open({ desktop: pads });
    await poll(() => shownChoice(page)).toBe('All devices (3)');
    expect(await hostCalls(page, 'midi_listen')).toEqual([{ names: [] }]);
    expect(await choice(page).locator('option').allTextContents()).toEqual(['All devices (3)', 'Pad', 'Keys', 'Drums', 'Off']);
    await section(page).getByText('Play a key to test. Notes are polyphonic; velocity sets level.', { exact: false }).waitFor();

    await choice(page).selectOption('Pad');
    await poll(() => hostCalls(page, 'midi_listen')).toEqual([{ names: [] }, { names: ['Pad'] }]);
    expect(await page.evaluate(() => localStorage.getItem('lumatrope.midi'))).toBe('Pad');

    await push(page, [0x90, 60, 127]);
    await section(page).getByText('Last note C4 · velocity sets level', { exact: true }).waitFor();
    expect(await section(page).locator('.mono').textContent()).toBe('C4');
    await poll(() => page.evaluate(() => window.__synth.filter((m) => m.type === 'noteOn'))).toEqual([
      { type: 'noteOn', note: 60, velocity: 1 },
    ]);
    await push(page, [0x80, 60, 0]);
    await push(page, [0xe0, 0, 0]);
    await poll(() => page.evaluate(() => window.__synth.slice(1))).toEqual([
      { type: 'noteOff', note: 60 },
      { type: 'control', bend: -1 },
    ]);

    // Off stops listening; the stored choice is taken at the next start.
    await choice(page).selectOption('off');
    await poll(() => hostCalls(page, 'midi_stop')).toHaveLength(1);
    await page.reload();
    await page.getByRole('tab', { name: 'Sound' }).click();
    await poll(() => shownChoice(page)).toBe('Off');
    expect(errors).toEqual([]);
  });

  it('learns X from CC 74, moves X with it, and forgets it from the learned list', async () => {
    const { page, errors } = await open({ desktop: pads });
    await poll(() => shownChoice(page)).toBe('All devices (3)');
    await section(page).getByText('To drive X, Y or Z from a knob or fader', { exact: false }).waitFor();
    const learn = page.getByRole('button', { name: 'MIDI', exact: true });
    expect(await learn.getAttribute('title')).toBe('MIDI learn: click, then move a control on your MIDI controller to drive X');
    await learn.click();
    const moving = page.getByRole('button', { name: 'Move…', exact: true });
    expect(await moving.getAttribute('aria-pressed')).toBe('true');

    await push(page, [0xb0, 74, 127]);
    const learned = page.getByRole('button', { name: 'CC 74', exact: true });
    await learned.waitFor();
    expect(await learned.getAttribute('title')).toBe('X follows CC 74. Click to learn another control; remove it under MIDI input');
    const position = page.getByRole('slider', { name: 'X position: modulation moves from here' });
    await poll(() => position.inputValue()).toBe('1');
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('lumatrope.midiMap')!))).toEqual({
      x: { cc: 74 },
      y: null,
      z: null,
    });
    await push(page, [0xb0, 74, 0]);
    await poll(() => position.inputValue()).toBe('0');
    // A learned knob moves the position only: the synthesiser gets no CC 74.
    expect(await page.evaluate(() => window.__synth.filter((m) => m.type === 'control'))).toEqual([]);

    const list = section(page).getByRole('list', { name: 'Learned controls' });
    expect(await list.getByRole('listitem').textContent()).toContain('CC 74 → X position');
    const remove = list.getByRole('button', { name: 'Remove the X mapping' });
    expect(await remove.getAttribute('title')).toBe('Stop CC 74 moving X');
    await remove.click();
    await page.getByRole('button', { name: 'MIDI', exact: true }).waitFor();
    expect(await list.count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('lumatrope.midiMap'))).toBe('{"x":null,"y":null,"z":null}');
    expect(errors).toEqual([]);
  });

  it('shows a failing refresh’s error, and a later refresh that works clears it', async () => {
    const { page } = await open({ desktop: pads });
    await poll(() => shownChoice(page)).toBe('All devices (3)');
    await page.evaluate(() => (window.__host.failing.midi_listen = 'poisoned lock: another task failed inside'));
    const refresh = section(page).getByRole('button', { name: 'Refresh MIDI devices' });
    expect(await refresh.getAttribute('title')).toBe('Look for MIDI devices again (after plugging one in)');
    await refresh.click();
    await section(page).getByText('Couldn’t open MIDI: poisoned lock: another task failed inside', { exact: true }).waitFor();

    await page.evaluate(() => {
      delete window.__host.failing.midi_listen;
      window.__host.midiInputs = [];
    });
    await refresh.click();
    await section(page).getByText('No MIDI devices found. Plug one in and press refresh.', { exact: true }).waitFor();
    expect(await shownChoice(page)).toBe('All devices');
  });

  it('shows no option for a stored device that is not there', async () => {
    const { page } = await open({ desktop: pads, stored: { 'lumatrope.midi': 'Gone' } });
    await poll(() => hostCalls(page, 'midi_listen')).toEqual([{ names: ['Gone'] }]);
    expect(await choice(page).evaluate((s: HTMLSelectElement) => s.selectedIndex)).toBe(-1);
    await section(page).getByText('Play a key to test.', { exact: false }).waitFor();
  });
});

describe('where MIDI is not offered', () => {
  it('says a browser without MIDI support has none and offers no learn buttons', async () => {
    const { page, errors } = await open({
      init: 'Object.defineProperty(Navigator.prototype, "requestMIDIAccess", { value: undefined });',
    });
    await section(page)
      .getByText('This browser has no MIDI support. The desktop app takes MIDI from any keyboard or controller.', { exact: true })
      .waitFor();
    expect(await section(page).getByRole('combobox').count()).toBe(0);
    expect(await section(page).getByRole('button').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'MIDI', exact: true }).count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('leaves the section and the learn buttons out inside a plugin host', async () => {
    const { page } = await open({ init: 'window.__LUMATROPE_PLUGIN__ = true; window.ipc = { postMessage: () => {} };' });
    await page.getByRole('tablist', { name: 'Envelope' }).waitFor();
    expect(await section(page).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'MIDI', exact: true }).count()).toBe(0);
  });
});
