// The audition bar, the piano and the note keys in Chromium, wired to the real audio engine and worklet as
// the workspace wires them, driven as a person would: clicks, keys, fingers.
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { useBrowserSite } from './harness';

interface AuditionTest {
  load(frameCount: number, rows?: number, layers?: number): void;
  select(i: number): void;
  selected(): number;
  engine(): { transport: boolean; note: number | null; held: number[] };
}

declare global {
  interface Window {
    __audition: AuditionTest;
    __notes: string[];
  }
}

const env = useBrowserSite();
let context: BrowserContext | undefined;

afterEach(async () => {
  await context?.close();
  context = undefined;
});

async function open(options: { touch?: boolean } = {}) {
  context = await env.browser.newContext({ viewport: { width: 1280, height: 420 }, hasTouch: options.touch ?? false });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  // Every note message the page posts to the worklet, in order, as "on 48" or "off 48".
  await page.addInitScript(() => {
    window.__notes = [];
    const post = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (this: MessagePort, message: unknown, ...rest: never[]) {
      const m = message as { type?: string; note?: number };
      if (m && (m.type === 'noteOn' || m.type === 'noteOff')) window.__notes.push(`${m.type === 'noteOn' ? 'on' : 'off'} ${m.note}`);
      return post.call(this, message, ...rest);
    } as typeof post;
  });
  await page.goto(`${env.url}tests/pages/audition.html`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  return { page, errors };
}

const notes = (page: Page) => page.evaluate(() => window.__notes);
const engine = (page: Page) => page.evaluate(() => window.__audition.engine());
const slider = (page: Page, name: string) => page.getByRole('slider', { name, exact: true });

describe('transport and octave', () => {
  it('Play shows Stop and the note; the octave moves the sounding transport; Stop ends it', async () => {
    const { page, errors } = await open();
    await expect.poll(() => page.getByRole('status', { name: 'Note' }).textContent()).toBe('—');
    await page.getByRole('button', { name: 'Play' }).click();
    await page.getByRole('button', { name: 'Stop' }).waitFor();
    await expect.poll(() => page.getByRole('status', { name: 'Note' }).textContent()).toBe('C3');
    await expect.poll(() => notes(page)).toEqual(['on 48']);

    await page.keyboard.press('=');
    await expect.poll(() => notes(page)).toEqual(['on 48', 'on 60', 'off 48']);
    expect(await page.getByRole('status', { name: 'Octave number' }).textContent()).toBe('4');
    await page.getByRole('button', { name: 'Octave down' }).click();
    await expect.poll(() => notes(page)).toEqual(['on 48', 'on 60', 'off 48', 'on 48', 'off 60']);

    await page.getByRole('button', { name: 'Stop' }).click();
    await expect.poll(() => notes(page)).toEqual(['on 48', 'on 60', 'off 48', 'on 48', 'off 60', 'off 48']);
    await page.getByRole('button', { name: 'Play' }).waitFor();
    expect(errors).toEqual([]);
  });

  it('Space toggles the transport, except while typing in a text field', async () => {
    const { page } = await open();
    await page.keyboard.press(' ');
    await expect.poll(async () => (await engine(page)).transport).toBe(true);
    await page.getByRole('textbox', { name: 'Table name' }).click();
    await page.keyboard.type(' z');
    expect((await engine(page)).transport).toBe(true);
    expect(await notes(page)).toEqual(['on 48']);
    await page.getByRole('button', { name: 'Octave up' }).focus();
    await page.keyboard.press(' ');
    await expect.poll(async () => (await engine(page)).transport).toBe(false);
  });

  it('the keys stop at octaves 0 and 7', async () => {
    const { page } = await open();
    const octave = page.getByRole('status', { name: 'Octave number' });
    for (let i = 0; i < 9; i++) await page.keyboard.press('=');
    expect(await octave.textContent()).toBe('7');
    for (let i = 0; i < 9; i++) await page.keyboard.press('-');
    expect(await octave.textContent()).toBe('0');
  });

  // The newest held note is C4, the new C: the transport must still leave C3.
  it('a C4 held while the transport plays C3 does not keep the transport in octave 3', async () => {
    const { page } = await open();
    await page.getByRole('button', { name: 'Play' }).click();
    await expect.poll(() => notes(page)).toEqual(['on 48']);
    await page.keyboard.down(',');
    await expect.poll(() => notes(page)).toEqual(['on 48', 'on 60']);
    await page.keyboard.press('=');
    await expect.poll(() => notes(page)).toEqual(['on 48', 'on 60', 'on 60', 'off 48']);
    // The key's release leaves the transport's C4 sounding.
    await page.keyboard.up(',');
    await expect.poll(async () => (await engine(page)).held).toEqual([60]);
    expect((await engine(page)).transport).toBe(true);
  });
});

describe('note keys', () => {
  it('a release ends the note its press started, whatever the octave meanwhile', async () => {
    const { page } = await open();
    await page.keyboard.down('z');
    await expect.poll(() => notes(page)).toEqual(['on 48']);
    await page.keyboard.press('=');
    await page.keyboard.up('z');
    await expect.poll(() => notes(page)).toEqual(['on 48', 'off 48']);
    await page.keyboard.press('z');
    await expect.poll(() => notes(page)).toEqual(['on 48', 'off 48', 'on 60', 'off 60']);
  });

  it('a key held while the window loses the focus stops sounding', async () => {
    const { page } = await open();
    await page.keyboard.down('x');
    await expect.poll(() => notes(page)).toEqual(['on 50']);
    await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
    await expect.poll(() => notes(page)).toEqual(['on 50', 'off 50']);
    expect((await engine(page)).held).toEqual([]);
    // The key-up that comes when the focus returns ends nothing more.
    await page.keyboard.up('x');
    expect(await notes(page)).toEqual(['on 50', 'off 50']);
  });
});

describe('position and follow selection', () => {
  it('with follow on the slider selects the nearest frame and a selection moves the slider', async () => {
    const { page } = await open();
    const x = slider(page, 'Position');
    await x.fill('0.37');
    await expect.poll(() => page.evaluate(() => window.__audition.selected())).toBe(3);
    expect(await x.inputValue()).toBe('0.37');
    await page.evaluate(() => window.__audition.select(5));
    await expect.poll(async () => Number(await x.inputValue())).toBeCloseTo(5 / 7, 3);
  });

  it('with follow off the selection and the position leave each other alone', async () => {
    const { page } = await open();
    await page.getByRole('checkbox', { name: 'follow selection' }).uncheck();
    const x = slider(page, 'Position');
    await x.fill('0.9');
    await page.evaluate(() => window.__audition.select(2));
    expect(await page.evaluate(() => window.__audition.selected())).toBe(2);
    expect(await x.inputValue()).toBe('0.9');
    // Switching it on again brings the position onto the selected frame.
    await page.getByRole('checkbox', { name: 'follow selection' }).check();
    await expect.poll(async () => Number(await x.inputValue())).toBeCloseTo(2 / 7, 3);
  });

  it('a grid shows X and Y, a volume also Z, each with its scan rate; a row table has no hold', async () => {
    const { page } = await open();
    const rate = slider(page, 'Scan rate');
    await rate.fill('0');
    expect(await page.getByText('8:20 m').count()).toBe(1);
    expect(await slider(page, 'Y').count()).toBe(0);

    await page.evaluate(() => window.__audition.load(24, 3, 2));
    for (const name of ['X', 'Y', 'Z', 'Y scan rate', 'Z scan rate']) await slider(page, name).waitFor();
    await rate.fill('0');
    await expect.poll(() => page.getByText('hold').count()).toBe(3);
    await slider(page, 'Y scan rate').fill('1');
    expect(await page.getByText('4.00 Hz').count()).toBe(1);
  });
});

describe('piano', () => {
  it('is offered only on a touch screen', async () => {
    const { page } = await open();
    expect(await page.getByRole('button', { name: 'Keyboard' }).count()).toBe(0);
  });

  it('plays a clicked key, glides across the keys between and goes away with its notes', async () => {
    const { page, errors } = await open({ touch: true });
    await page.getByRole('button', { name: 'Keyboard' }).click();
    const c = await page.getByRole('button', { name: 'C3', exact: true }).boundingBox();
    const e = await page.getByRole('button', { name: 'E3', exact: true }).boundingBox();
    if (!c || !e) throw new Error('The piano shows no C3 or E3');
    const y = c.y + c.height * 0.8; // below the black keys
    await page.mouse.move(c.x + c.width / 2, y);
    await page.mouse.down();
    await expect.poll(() => page.getByRole('button', { name: 'C3', exact: true }).getAttribute('aria-pressed')).toBe('true');
    await page.mouse.move(e.x + e.width / 2, y, { steps: 12 });
    await expect.poll(() => notes(page)).toEqual(['on 48', 'off 48', 'on 50', 'off 50', 'on 52']);
    await page.mouse.up();
    await expect.poll(() => notes(page)).toEqual(['on 48', 'off 48', 'on 50', 'off 50', 'on 52', 'off 52']);

    await page.mouse.move(c.x + c.width / 2, y);
    await page.mouse.down();
    await expect.poll(() => notes(page)).toHaveLength(7);
    await page.getByRole('button', { name: 'Keyboard' }).dispatchEvent('click');
    await expect.poll(() => notes(page)).toEqual(['on 48', 'off 48', 'on 50', 'off 50', 'on 52', 'off 52', 'on 48', 'off 48']);
    expect(await page.getByRole('group', { name: 'Piano' }).count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('two fingers: lifting one keeps the other’s note', async () => {
    const { page } = await open({ touch: true });
    await page.getByRole('button', { name: 'Keyboard' }).click();
    const box = async (name: string) => {
      const b = await page.getByRole('button', { name, exact: true }).boundingBox();
      if (!b) throw new Error(`No key ${name}`);
      return { x: b.x + b.width / 2, y: b.y + b.height * 0.8 };
    };
    const c = await box('C3');
    const g = await box('G3');
    const cdp = await page.context().newCDPSession(page);
    const touch = (type: 'touchStart' | 'touchEnd', points: { x: number; y: number; id: number }[]) =>
      cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    await touch('touchStart', [{ ...c, id: 1 }]);
    await touch('touchStart', [
      { ...c, id: 1 },
      { ...g, id: 2 },
    ]);
    await expect.poll(() => notes(page)).toEqual(['on 48', 'on 55']);
    // A touch end names the fingers that lift.
    await touch('touchEnd', [{ ...g, id: 2 }]);
    await expect.poll(() => notes(page)).toEqual(['on 48', 'on 55', 'off 55']);
    expect(await page.getByRole('button', { name: 'C3', exact: true }).getAttribute('aria-pressed')).toBe('true');
    await touch('touchEnd', [{ ...c, id: 1 }]);
    await expect.poll(() => notes(page)).toEqual(['on 48', 'on 55', 'off 55', 'off 48']);
  });
});
