// The first note in the workspace, in Chromium, through the real audio engine and worklet: a quick tap while the
// graph is still being made (its worklet module held back) sounds and ends; the graph is made ahead of the first
// note, at start in the desktop shell and at the first press in a plain browser.
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { fakeDesktopScript } from './fakeDesktop';
import { newContext, poll, useBrowserSite } from './harness';

declare global {
  interface Window {
    __notes: string[];
    __nodes: number;
    /** The largest output sample magnitude heard since the page started. */
    __peak: number;
    /** The output's largest sample magnitude in its latest analysis window. */
    __level(): number;
    __letWorkletGo(): void;
  }
}

const env = useBrowserSite();
let context: BrowserContext | undefined;

afterEach(async () => {
  await context?.close();
  context = undefined;
});

// Every note message posted to the worklet ("on 48", "off 48", "all"), the synthesiser nodes made, and the output
// level, read from the engine's output gain as it is made.
const listen = () => {
  window.__notes = [];
  window.__nodes = 0;
  window.__peak = 0;
  window.__level = () => 0;
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (this: MessagePort, message: unknown, ...rest: never[]) {
    const m = message as { type?: string; note?: number } | null;
    if (m?.type === 'noteOn' || m?.type === 'noteOff') window.__notes.push(`${m.type === 'noteOn' ? 'on' : 'off'} ${m.note}`);
    if (m?.type === 'allOff') window.__notes.push('all');
    return post.call(this, message, ...rest);
  } as typeof post;
  const Node = window.AudioWorkletNode;
  window.AudioWorkletNode = class extends Node {
    constructor(...args: ConstructorParameters<typeof AudioWorkletNode>) {
      super(...args);
      window.__nodes++;
    }
  };
  // The worklet module loads only when the test lets it go, as on a machine too busy to load it in time.
  let go!: () => void;
  const held = new Promise<void>((done) => (go = done));
  window.__letWorkletGo = go;
  const addModule = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = async function (this: AudioWorklet, ...args: Parameters<typeof addModule>) {
    await held;
    return addModule.apply(this, args);
  };
  const createGain = AudioContext.prototype.createGain;
  AudioContext.prototype.createGain = function (this: AudioContext) {
    const gain = createGain.call(this);
    const analyser = this.createAnalyser();
    analyser.fftSize = 2048;
    gain.connect(analyser);
    const data = new Float32Array(analyser.fftSize);
    window.__level = () => {
      analyser.getFloatTimeDomainData(data);
      let peak = 0;
      for (const v of data) peak = Math.max(peak, Math.abs(v));
      return peak;
    };
    // Every 10 ms, within the 43 ms the analyser's window holds, so no sound between two looks is missed.
    setInterval(() => (window.__peak = Math.max(window.__peak, window.__level())), 10);
    return gain;
  };
};

async function open(options: { desktop?: boolean } = {}) {
  context = await newContext(env.browser, { viewport: { width: 1280, height: 720 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) errors.push(m.text());
  });
  await page.addInitScript(listen);
  if (options.desktop) await page.addInitScript(fakeDesktopScript({ midiInputs: ['Keys'] }));
  // The test's own look-ups into the page count as the user's activation of it; the page starts as a person finds
  // it, untouched.
  else
    await page.addInitScript(() =>
      Object.defineProperty(Navigator.prototype, 'userActivation', { get: () => ({ hasBeenActive: false, isActive: false }) }),
    );
  const letGo = () => page.evaluate(() => window.__letWorkletGo());
  await page.goto(env.url);
  await page.getByText('64 frames', { exact: true }).first().waitFor();
  return { page, errors, letGo };
}

const notes = (page: Page) => page.evaluate(() => window.__notes);
const noteShown = (page: Page) => page.getByRole('status', { name: 'Note' }).textContent();
const peak = (page: Page) => page.evaluate(() => window.__peak);
const level = (page: Page) => page.evaluate(() => window.__level());
const nodes = (page: Page) => page.evaluate(() => window.__nodes);

describe('the first note', () => {
  it('sounds for a quick tap made while the graph is still being made, and then ends', async () => {
    const { page, errors, letGo } = await open();
    await page.keyboard.down('z');
    await page.keyboard.up('z');
    expect(await nodes(page)).toBe(0); // still being made
    await letGo();
    await poll(() => notes(page)).toEqual(['on 48', 'off 48']);
    // The saws of the start table through the default envelope and the 0.3 output gain peak well above 0.01.
    await poll(() => peak(page)).toBeGreaterThan(0.01);
    // Nothing stays on: the release runs out to silence and no note is held or shown.
    await poll(() => level(page)).toBeLessThan(1e-4);
    expect(await noteShown(page)).toBe('—');
    expect(await notes(page)).toEqual(['on 48', 'off 48']);
    expect(errors).toEqual([]);
  });

  it('is kept by a second press of the same key while the graph is being made, until that key is released', async () => {
    const { page, errors, letGo } = await open();
    await page.keyboard.down('z');
    await page.keyboard.up('z');
    await page.keyboard.down('z');
    expect(await nodes(page)).toBe(0);
    await letGo();
    await poll(() => noteShown(page)).toBe('C3');
    await poll(() => peak(page)).toBeGreaterThan(0.01);
    expect(await notes(page)).toEqual(['on 48']);
    await page.keyboard.up('z');
    await poll(() => notes(page)).toEqual(['on 48', 'off 48']);
    await poll(() => level(page)).toBeLessThan(1e-4);
    expect(await noteShown(page)).toBe('—');
    expect(errors).toEqual([]);
  });

  it('never starts when all notes are turned off while the graph is being made', async () => {
    const { page, errors, letGo } = await open({ desktop: true });
    await poll(() => page.evaluate(() => window.__host.calls.some(([name]) => name === 'midi_listen'))).toBe(true);
    await page.keyboard.down('z');
    // All notes off (CC 123) from the MIDI input the desktop listens to by default.
    await page.evaluate(() => window.__hostEmit('midi', [0xb0, 123, 0]));
    await page.keyboard.up('z');
    expect([await nodes(page), await notes(page)]).toEqual([0, []]);
    await letGo();
    // A later tap sounds; the one before all notes off never reached the worklet.
    await poll(() => nodes(page)).toBe(1);
    await page.keyboard.down('x');
    await poll(() => noteShown(page)).toBe('D3');
    await page.keyboard.up('x');
    await poll(() => notes(page)).toEqual(['on 50', 'off 50']);
    await poll(() => level(page)).toBeLessThan(1e-4);
    expect(errors).toEqual([]);
  });
});

describe('the graph ahead of the first note', () => {
  it('is made at start in the desktop shell, before any key', async () => {
    const { page, errors, letGo } = await open({ desktop: true });
    await letGo();
    await poll(() => nodes(page)).toBe(1);
    expect(await notes(page)).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('is made at the first press in a plain browser, and not before', async () => {
    const { page, errors, letGo } = await open();
    await letGo();
    // The page at rest has loaded everything it loads at start; only the graph is left for the gesture.
    await page.waitForLoadState('networkidle');
    expect(await nodes(page)).toBe(0);
    await page.getByRole('status', { name: 'Note' }).click();
    await poll(() => nodes(page)).toBe(1);
    expect(await notes(page)).toEqual([]);
    expect(errors).toEqual([]);
  });
});
