// The audition bar, the piano and the note keys in the workspace, in Chromium, through the real audio engine
// and worklet, driven as a person would: clicks, keys, fingers; also inside a fake plugin host.
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { clmChunk, floatWav, wt3dChunk } from '../../src/lib/importing/testFiles';
import { newContext, painted, poll, useBrowserSite } from './harness';

declare global {
  interface Window {
    __notes: string[];
    __ltPlugin: { receive(message: unknown): void };
  }
}

const env = useBrowserSite();
let context: BrowserContext | undefined;

afterEach(async () => {
  await context?.close();
  context = undefined;
});

const pluginBridge = `window.__LUMATROPE_PLUGIN__ = true; window.ipc = { postMessage: () => {} };`;

async function open(
  options: { touch?: boolean; plugin?: boolean; viewport?: { width: number; height: number }; scale?: string } = {},
) {
  context = await newContext(env.browser, {
    viewport: options.viewport ?? { width: 1280, height: 720 },
    hasTouch: options.touch ?? false,
  });
  const page = await context.newPage();
  if (options.scale) await page.addInitScript((scale) => localStorage.setItem('lumatrope.uiScale', scale), options.scale);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // The engine's errors are console errors; the browser's own request for a favicon is none of this test's.
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) errors.push(m.text());
  });
  // Every note message the page posts to the worklet, in order, as "on 48" or "off 48".
  await page.addInitScript(() => {
    window.__notes = [];
    const post = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (this: MessagePort, message: unknown, ...rest: never[]) {
      const m = message as { type?: string; note?: number } | null;
      if (m && (m.type === 'noteOn' || m.type === 'noteOff')) window.__notes.push(`${m.type === 'noteOn' ? 'on' : 'off'} ${m.note}`);
      return post.call(this, message, ...rest);
    } as typeof post;
  });
  if (options.plugin) await page.addInitScript(pluginBridge);
  await page.goto(env.url);
  await page.getByText('64 frames', { exact: true }).first().waitFor();
  return { page, errors };
}

const notes = (page: Page) => page.evaluate(() => window.__notes);
const slider = (page: Page, name: string) => page.getByRole('slider', { name, exact: true });
const noteShown = (page: Page) => page.getByRole('status', { name: 'Note' }).textContent();
const octaveShown = (page: Page) => page.getByRole('status', { name: 'Octave number' }).textContent();
const frameShown = (page: Page) =>
  page
    .getByRole('region', { name: 'Frame editor' })
    .getByText(/^Frame \d/)
    .first()
    .textContent();

/** Drops a table file on the workspace as a file manager would. */
async function dropFile(page: Page, name: string, bytes: Uint8Array) {
  const transfer = await page.evaluateHandle(
    ({ name, bytes }) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(bytes)], name, { type: 'audio/wav' }));
      return dt;
    },
    { name, bytes: Array.from(bytes) },
  );
  const target = page.getByRole('application', { name: 'Lumatrope workspace' });
  await target.dispatchEvent('dragover', { dataTransfer: transfer });
  await target.dispatchEvent('drop', { dataTransfer: transfer });
}

/** A volume of 3 columns × 2 rows × 2 layers of 256-sample frames. */
const volumeFile = () =>
  floatWav(
    Float32Array.from({ length: 12 * 256 }, (_, i) => Math.sin(i / 9)),
    [clmChunk(256), wt3dChunk(256, 3, 2, 2)],
  );

describe('transport and octave', () => {
  it('Play shows Stop and the note; the octave moves the sounding transport; Stop ends it', async () => {
    const { page, errors } = await open();
    expect(await noteShown(page)).toBe('—');
    await page.getByRole('button', { name: 'Play' }).click();
    await page.getByRole('button', { name: 'Stop' }).waitFor();
    await poll(() => noteShown(page)).toBe('C3');
    await poll(() => notes(page)).toEqual(['on 48']);

    await page.keyboard.press('=');
    await poll(() => notes(page)).toEqual(['on 48', 'on 60', 'off 48']);
    expect(await octaveShown(page)).toBe('4');
    expect(await noteShown(page)).toBe('C4');
    await page.getByRole('button', { name: 'Octave down' }).click();
    await poll(() => notes(page)).toEqual(['on 48', 'on 60', 'off 48', 'on 48', 'off 60']);

    await page.getByRole('button', { name: 'Stop' }).click();
    await poll(() => notes(page)).toEqual(['on 48', 'on 60', 'off 48', 'on 48', 'off 60', 'off 48']);
    await page.getByRole('button', { name: 'Play' }).waitFor();
    expect(await noteShown(page)).toBe('—');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('Space toggles the transport, also on a focused button, but types a blank in the name field', async () => {
    const { page } = await open();
    await page.keyboard.press(' ');
    await page.getByRole('button', { name: 'Stop' }).waitFor();
    const name = page.getByRole('textbox', { name: 'Table name' });
    await name.focus();
    await page.keyboard.press('End');
    await page.keyboard.type(' z');
    expect(await name.inputValue()).toBe('Untitled z');
    expect(await notes(page)).toEqual(['on 48']);
    // The focused button must not click on Space's release as well: that would start the transport again.
    await page.getByRole('button', { name: 'Octave up' }).focus();
    await page.keyboard.press(' ');
    await page.getByRole('button', { name: 'Play' }).waitFor();
    expect(await octaveShown(page)).toBe('3');
    await poll(() => notes(page)).toEqual(['on 48', 'off 48']);
  });

  it('the octave keys stop at 0 and 7', async () => {
    const { page } = await open();
    for (let i = 0; i < 9; i++) await page.keyboard.press('=');
    expect(await octaveShown(page)).toBe('7');
    for (let i = 0; i < 9; i++) await page.keyboard.press('-');
    expect(await octaveShown(page)).toBe('0');
  });

  // The newest held note is C4, the new C: the transport must still leave C3.
  it('a C4 held while the transport plays C3 does not keep the transport in octave 3', async () => {
    const { page } = await open();
    await page.getByRole('button', { name: 'Play' }).click();
    await poll(() => notes(page)).toEqual(['on 48']);
    await page.keyboard.down(',');
    await poll(() => notes(page)).toEqual(['on 48', 'on 60']);
    await page.keyboard.press('=');
    await poll(() => notes(page)).toEqual(['on 48', 'on 60', 'on 60', 'off 48']);
    // The key's release leaves the transport's C4 sounding.
    await page.keyboard.up(',');
    await painted(page);
    expect(await notes(page)).toEqual(['on 48', 'on 60', 'on 60', 'off 48']);
    expect(await noteShown(page)).toBe('C4');
  });
});

describe('note keys', () => {
  it('a release ends the note its press started, whatever the octave meanwhile', async () => {
    const { page } = await open();
    await page.keyboard.down('z');
    await poll(() => notes(page)).toEqual(['on 48']);
    await page.keyboard.down('n');
    await poll(() => noteShown(page)).toBe('A3');
    await page.keyboard.press('=');
    await page.keyboard.up('z');
    await poll(() => notes(page)).toEqual(['on 48', 'on 57', 'off 48']);
    await page.keyboard.up('n');
    await page.keyboard.press('z');
    await poll(() => notes(page)).toEqual(['on 48', 'on 57', 'off 48', 'off 57', 'on 60', 'off 60']);
  });

  it('a key held while the window loses the focus stops sounding', async () => {
    const { page } = await open();
    await page.keyboard.down('x');
    await poll(() => notes(page)).toEqual(['on 50']);
    await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
    await poll(() => notes(page)).toEqual(['on 50', 'off 50']);
    expect(await noteShown(page)).toBe('—');
    // The key-up that comes when the focus is back ends nothing more.
    await page.keyboard.up('x');
    expect(await notes(page)).toEqual(['on 50', 'off 50']);
  });
});

describe('position and follow selection', () => {
  it('with follow on the slider selects the nearest frame and a selection moves the slider', async () => {
    const { page } = await open();
    const x = slider(page, 'Position');
    expect(await x.getAttribute('title')).toBe('Audition position in the table');
    await x.fill('0.37');
    await poll(() => frameShown(page)).toBe('Frame 24'); // round(0.37 × 63) = 23
    expect(await x.inputValue()).toBe('0.37');
    await page.getByRole('button', { name: 'Play' }).focus();
    await page.keyboard.press('ArrowRight');
    await poll(() => frameShown(page)).toBe('Frame 25');
    expect(Number(await x.inputValue())).toBeCloseTo(24 / 63, 3);
  });

  it('with follow off the selection and the position leave each other alone', async () => {
    const { page } = await open();
    await page.getByRole('checkbox', { name: 'follow selection' }).uncheck();
    const x = slider(page, 'Position');
    await x.fill('0.9');
    expect(await frameShown(page)).toBe('Frame 1');
    await page.getByRole('button', { name: 'Play' }).focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await poll(() => frameShown(page)).toBe('Frame 3');
    expect(await x.inputValue()).toBe('0.9');
    // Switching it on again brings the position onto the selected frame.
    await page.getByRole('checkbox', { name: 'follow selection' }).check();
    await poll(async () => Number(await x.inputValue())).toBeCloseTo(2 / 63, 3);
  });

  it('is the one position the Sound tab’s modulation moves from, both ways', async () => {
    const { page } = await open();
    await page.getByRole('checkbox', { name: 'follow selection' }).uncheck();
    await slider(page, 'Position').fill('0.25');
    await page.getByRole('tab', { name: 'Sound' }).click();
    const fromHere = slider(page, 'X position: modulation moves from here');
    expect(await fromHere.inputValue()).toBe('0.25');
    await fromHere.fill('0.6');
    await poll(() => slider(page, 'Position').inputValue()).toBe('0.6');
  });

  it('a volume shows X, Y and Z with their scan rates and hold; a row table has none', async () => {
    const { page, errors } = await open();
    const rate = slider(page, 'Scan rate');
    expect(await page.getByText('10 s', { exact: true }).count()).toBe(1);
    await rate.fill('0');
    expect(await page.getByText('8:20 m').count()).toBe(1);
    expect(await slider(page, 'Y').count()).toBe(0);

    await dropFile(page, 'cube.wav', volumeFile());
    await page.getByText('3 × 2 × 2').first().waitFor();
    for (const name of ['X', 'Y', 'Z', 'Y scan rate', 'Z scan rate']) await slider(page, name).waitFor();
    expect(await page.getByText('hold', { exact: true }).count()).toBe(2);
    await rate.fill('0');
    expect(await page.getByText('hold', { exact: true }).count()).toBe(3);
    await slider(page, 'Y scan rate').fill('1');
    expect(await page.getByText('4.00 Hz').count()).toBe(1);
    // Z reaches the second layer.
    await slider(page, 'Z').fill('1');
    await poll(() => frameShown(page)).toBe('Frame 1, 1 · layer 2');
    expect(errors, errors.join('\n')).toEqual([]);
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
    await poll(() => page.getByRole('button', { name: 'C3', exact: true }).getAttribute('aria-pressed')).toBe('true');
    await page.mouse.move(e.x + e.width / 2, y, { steps: 12 });
    await poll(() => notes(page)).toEqual(['on 48', 'off 48', 'on 50', 'off 50', 'on 52']);
    await page.mouse.up();
    await poll(() => notes(page)).toEqual(['on 48', 'off 48', 'on 50', 'off 50', 'on 52', 'off 52']);

    await page.mouse.move(c.x + c.width / 2, y);
    await page.mouse.down();
    await poll(() => notes(page)).toHaveLength(7);
    await page.getByRole('button', { name: 'Keyboard' }).dispatchEvent('click');
    await poll(() => notes(page)).toEqual(['on 48', 'off 48', 'on 50', 'off 50', 'on 52', 'off 52', 'on 48', 'off 48']);
    expect(await page.getByRole('group', { name: 'Piano' }).count()).toBe(0);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('two fingers: lifting one keeps the other’s note', async () => {
    const { page } = await open({ touch: true });
    await page.getByRole('button', { name: 'Keyboard' }).click();
    const centre = async (name: string) => {
      const b = await page.getByRole('button', { name, exact: true }).boundingBox();
      if (!b) throw new Error(`No key ${name}`);
      return { x: b.x + b.width / 2, y: b.y + b.height * 0.8 };
    };
    const c = await centre('C3');
    const g = await centre('G3');
    const cdp = await page.context().newCDPSession(page);
    const touch = (type: 'touchStart' | 'touchEnd', points: { x: number; y: number; id: number }[]) =>
      cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    await touch('touchStart', [{ ...c, id: 1 }]);
    await touch('touchStart', [
      { ...c, id: 1 },
      { ...g, id: 2 },
    ]);
    await poll(() => notes(page)).toEqual(['on 48', 'on 55']);
    // A touch end names the fingers that lift.
    await touch('touchEnd', [{ ...g, id: 2 }]);
    await poll(() => notes(page)).toEqual(['on 48', 'on 55', 'off 55']);
    expect(await page.getByRole('button', { name: 'C3', exact: true }).getAttribute('aria-pressed')).toBe('true');
    await touch('touchEnd', [{ ...c, id: 1 }]);
    await poll(() => notes(page)).toEqual(['on 48', 'on 55', 'off 55', 'off 48']);
  });
});

describe('a bar too narrow for its controls', () => {
  /** The bar's scroll state, and whether each edge's fade shows (it fades in and out, so it is polled). */
  const barState = (page: Page) =>
    page.getByRole('toolbar', { name: 'Audition' }).evaluate((bar) => {
      const fade = (edge: string) => Number(getComputedStyle(bar.parentElement!.querySelector(`.fade.${edge}`)!).opacity);
      return { overflows: bar.scrollWidth > bar.clientWidth + 1, start: fade('start'), end: fade('end') };
    });
  /** Whether the focused control lies wholly inside the bar and clear of each fade that shows (on-screen pixels). */
  const focusedInside = (page: Page) =>
    page.getByRole('toolbar', { name: 'Audition' }).evaluate((bar) => {
      const row = bar.getBoundingClientRect();
      const box = document.activeElement!.getBoundingClientRect();
      const under = [...bar.parentElement!.querySelectorAll('.fade.shown')].some((fade) => {
        const f = fade.getBoundingClientRect();
        return box.right > f.left + 0.5 && box.left < f.right - 0.5;
      });
      return box.left >= row.left && box.right <= row.right && !under;
    });
  const focusedName = (page: Page) =>
    page.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      return el?.getAttribute('aria-label') ?? el?.closest('label')?.textContent?.trim() ?? '';
    });

  it('at 150 % in 1280 × 800 shows a fade at its cut edge and scrolls to each control the Tab key reaches', async () => {
    const { page, errors } = await open({ viewport: { width: 1280, height: 800 }, scale: '1.5' });
    await poll(() => barState(page)).toEqual({ overflows: true, start: 0, end: 1 });

    await page.getByRole('button', { name: 'Octave up' }).focus();
    for (let i = 0; i < 12 && (await focusedName(page)) !== 'with transport'; i++) {
      await page.keyboard.press('Tab');
      await poll(() => focusedInside(page), `${await focusedName(page)} in sight`).toBe(true);
    }
    expect(await focusedName(page)).toBe('with transport');
    await poll(() => barState(page)).toEqual({ overflows: true, start: 1, end: 0 });

    // Back to the first control: the bar scrolls back to its start.
    for (let i = 0; i < 12 && (await focusedName(page)) !== 'Play'; i++) {
      await page.keyboard.press('Shift+Tab');
      await poll(() => focusedInside(page), `${await focusedName(page)} in sight`).toBe(true);
    }
    expect(await focusedName(page)).toBe('Play');
    await poll(() => barState(page)).toEqual({ overflows: true, start: 0, end: 1 });
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('shows no fade where it fits', async () => {
    const { page } = await open({ viewport: { width: 1600, height: 900 } });
    await poll(() => barState(page)).toEqual({ overflows: false, start: 0, end: 0 });
  });
});

describe('inside a plugin host', () => {
  it('has no scan group, ignores the note keys, octave keys and Space, and follows the host’s position', async () => {
    const { page, errors } = await open({ plugin: true });
    expect(await page.getByRole('button', { name: 'Scan' }).count()).toBe(0);
    expect(await slider(page, 'Scan rate').count()).toBe(0);
    await page.keyboard.press('z');
    await page.keyboard.press('=');
    await page.keyboard.press(' ');
    await painted(page);
    expect(await notes(page)).toEqual([]);
    expect(await octaveShown(page)).toBe('3');

    const data = Buffer.from(Float32Array.from({ length: 6 * 8 }, (_, i) => Math.sin(i)).buffer).toString('base64');
    await page.evaluate(
      (data) =>
        window.__ltPlugin.receive({
          type: 'init',
          name: 'Host table',
          table: { frameSize: 8, rows: 2, layers: 1, data },
          position: [0.5, 1, 0],
        }),
      data,
    );
    await page.getByText('3 × 2', { exact: true }).first().waitFor();
    await poll(() => slider(page, 'X').inputValue()).toBe('0.5');
    expect(await slider(page, 'Y').inputValue()).toBe('1');
    await page.evaluate(() => window.__ltPlugin.receive({ type: 'params', position: [1, 0, 0] }));
    await poll(() => slider(page, 'X').inputValue()).toBe('1');
    expect(await slider(page, 'Y').inputValue()).toBe('0');
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
