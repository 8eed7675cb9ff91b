// The page inside a fake plugin host: what the host's calls return for good and malformed messages, what the
// table, the gate and the user then see, the echo of the host's frame size, and tables replaced mid-gesture.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { statusShown, useWorkspace } from './harness';

declare global {
  interface Window {
    __sent: Record<string, unknown>[];
    __ltPlugin: { receive(message: unknown): void };
    /** Hands one message to the page as the plugin host does; answers "ok" or the text the call failed with. */
    __hostCall(message: unknown): string;
  }
}

const workspace = useWorkspace();

const pluginHost = `window.__sent = [];
  window.__LUMATROPE_PLUGIN__ = true;
  window.ipc = { postMessage: (text) => window.__sent.push(JSON.parse(text)) };
  window.__hostCall = (message) => {
    try {
      window.__ltPlugin.receive(message);
      return 'ok';
    } catch (e) {
      return e instanceof Error ? e.message : String(e);
    }
  };`;

const open = () => workspace.open({ init: [pluginHost] });

/** Base64 of `count` frames of `size` samples, frame f a sine at its own level. */
function samples(count: number, size: number, seed = 0): string {
  const data = Float32Array.from(
    { length: count * size },
    (_, i) => Math.sin((i % size) * 0.7 + seed) * (0.2 + 0.01 * Math.floor(i / size)),
  );
  return Buffer.from(data.buffer).toString('base64');
}

const tableArea = (page: Page) => page.getByRole('region', { name: 'Table' });
const shape = (page: Page) => tableArea(page).getByTitle(/^\d+ frames of \d+ samples$/);
const shapeTitle = (page: Page) => shape(page).getAttribute('title');
const tableName = (page: Page) => page.getByRole('textbox', { name: 'Table name' });
const call = (page: Page, message: unknown) => page.evaluate((m) => window.__hostCall(m), message);
const sent = (page: Page) => page.evaluate(() => window.__sent.filter((m) => m.type !== 'tick'));
const clearSent = (page: Page) => page.evaluate(() => void (window.__sent.length = 0));
const toast = (page: Page, text: string) => statusShown(page, text, { exact: true });
/** Waits until the page has sent the echo of a table: the plugin host's message back as the page holds it. */
const echo = async (page: Page) => {
  await page.waitForFunction(() => window.__sent.some((m) => m.type === 'table'));
  return (await sent(page)).find((m) => m.type === 'table')!;
};

describe('the plugin host’s messages', () => {
  it('refuses broken tables in the host’s call and changes nothing, and takes every shape a table can have', async () => {
    const { page, errors } = await open();
    const init = (table: Record<string, unknown>) => ({ type: 'init', name: 'From host', table, position: [0.5, 0, 0] });
    // Refused "init" messages: the call fails with the text the user is shown; no state, no gate, no name.
    for (const [table, text] of [
      [{ frameSize: 8, data: 'AAAAAAA=' }, 'Couldn’t load the plugin’s table: 5 bytes are not whole 32-bit floats'],
      [{ frameSize: 8, rows: 1, layers: 1, data: '' }, 'Couldn’t load the plugin’s table: 0 samples don’t make one frame of 8'],
      [{ frameSize: 8, data: 'not base64!' }, 'Couldn’t load the plugin’s table: its samples are not base64 text'],
      [{ frameSize: 1, data: 'AAAA    AAAAAAAA' }, 'Couldn’t load the plugin’s table: its samples are not base64 text'],
      [{ frameSize: 1, data: 'AAAAAA==AAAA' }, 'Couldn’t load the plugin’s table: its samples are not base64 text'],
      [{ frameSize: 8, rows: 5, data: samples(12, 8) }, "Couldn’t load the plugin’s table: 12 frames don't fill 5 rows × 1 layers"],
    ] as const) {
      expect(await call(page, init(table))).toBe(text);
      await toast(page, text);
    }
    expect(await call(page, init({ frameSize: 0, data: '' }))).toBe(
      'The plugin host sent a malformed “init” message: the frame size 0 is not a whole number above 0',
    );
    expect([await shapeTitle(page), await tableName(page).inputValue()]).toEqual(['64 frames of 2048 samples', 'Untitled']);
    // The gate stayed shut: the page's own table and position never left, and no name was sent.
    expect((await sent(page)).map((m) => m.type)).toEqual(['ready']);

    // A table without rows or layers is one row; the gate opens, the name goes out, the echo follows.
    expect(await call(page, init({ frameSize: 8, data: samples(12, 8) }))).toBe('ok');
    await shape(page).getByText('12 frames').waitFor();
    expect(await tableName(page).inputValue()).toBe('From host');
    expect(await echo(page)).toEqual({ type: 'table', frameSize: 8, rows: 1, layers: 1, data: samples(12, 8) });
    expect((await sent(page)).some((m) => m.type === 'meta' && m.name === 'From host')).toBe(true);

    // 12 frames in 2 rows and 4 layers: the layers cannot fit, so 2 rows of 6 columns and one layer.
    await clearSent(page);
    expect(
      await call(page, { type: 'table', name: 'Grid', table: { frameSize: 8, rows: 2, layers: 4, data: samples(12, 8, 1) } }),
    ).toBe('ok');
    await tableArea(page).getByText('6 × 2').waitFor();
    expect(await echo(page)).toMatchObject({ type: 'table', frameSize: 8, rows: 2, layers: 1 });

    // A bad "table" fails the call and leaves the grid as it was.
    for (const [table, text] of [
      [
        { frameSize: 8, rows: 0, data: samples(12, 8) },
        'The plugin host sent a malformed “table” message: the row count 0 is not a whole number above 0',
      ],
      [
        { frameSize: 8, rows: 2, layers: 1.5, data: samples(12, 8) },
        'The plugin host sent a malformed “table” message: the layer count 1.5 is not a whole number above 0',
      ],
      [{ frameSize: 8, data: 'AAAAAAA=' }, 'Couldn’t load the plugin’s table: 5 bytes are not whole 32-bit floats'],
    ] as const) {
      expect(await call(page, { type: 'table', name: 'Bad', table })).toBe(text);
    }
    expect([await shapeTitle(page), await tableName(page).inputValue()]).toEqual(['12 frames of 8 samples', 'Grid']);
    expect(errors).toEqual([]);
  });

  it('echoes tables of 1 to 7 samples a frame at their own size, the samples as the host sent them', async () => {
    const { page, errors } = await open();
    expect(await call(page, { type: 'init', name: 'Tiny', table: { frameSize: 8, data: samples(2, 8) }, position: [0, 0, 0] })).toBe(
      'ok',
    );
    await echo(page);
    for (let n = 1; n <= 7; n++) {
      await clearSent(page);
      const data = samples(3, n, n);
      expect(await call(page, { type: 'table', name: `Tiny ${n}`, table: { frameSize: n, data } })).toBe('ok');
      expect(await echo(page)).toEqual({ type: 'table', frameSize: n, rows: 1, layers: 1, data });
      expect(await shapeTitle(page)).toBe(`3 frames of ${n} samples`);
    }
    expect(errors).toEqual([]);
  });
});

/** Presses at 30 % across the target, moves, lets `midway` replace the table, moves on and lets go. */
async function gestureAcross(page: Page, target: string, midway: () => Promise<void>): Promise<void> {
  const box = (await page.getByRole(target === 'Amount' ? 'slider' : 'img', { name: target }).boundingBox())!;
  const at = (u: number, v: number) => [box.x + u * box.width, box.y + v * box.height] as const;
  await page.mouse.move(...at(0.3, 0.5));
  await page.mouse.down();
  await page.mouse.move(...at(0.4, 0.3), { steps: 3 });
  await midway();
  await page.mouse.move(...at(0.6, 0.7), { steps: 3 });
  await page.mouse.move(...at(0.7, 0.2), { steps: 3 });
  await page.mouse.up();
}

const twoFrames = (page: Page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

describe('a table replaced during a gesture', () => {
  it.each([
    ['a Line stroke on frame 41', 'Line', 'Frame editor'],
    ['a pencil stroke', 'Pencil', 'Frame editor'],
    ['a harmonics drag', 'Harmonics', 'Harmonics editor'],
    ['the Edit panel’s slider', 'Pencil', 'Amount'],
  ])('%s: the host’s new table stays as it came, with no step and no error', async (_, tool, target) => {
    const { page, errors } = await open();
    expect(
      await call(page, { type: 'init', name: 'Big', table: { frameSize: 2048, data: samples(64, 2048) }, position: [0, 0, 0] }),
    ).toBe('ok');
    // The start table has the same shape, so the echo is one "frame" message per frame.
    await page.waitForFunction(() => window.__sent.filter((m) => m.type === 'frame').length === 64);
    await page.getByRole('button', { name: tool, exact: true }).click();
    await page.locator('body').focus();
    for (let i = 0; i < 40; i++) await page.keyboard.press('ArrowRight');
    await page.locator('.centre').getByText('Frame 41', { exact: true }).first().waitFor();
    await clearSent(page);
    const data = samples(8, 256, 3);
    await gestureAcross(page, target, async () => {
      expect(await call(page, { type: 'table', name: 'Small', table: { frameSize: 256, data } })).toBe('ok');
      await shape(page).getByText('8 frames').waitFor();
    });
    // What the page holds goes back to the host once; a stroke that went on would follow it with "frame" messages.
    expect(await echo(page)).toEqual({ type: 'table', frameSize: 256, rows: 1, layers: 1, data });
    await twoFrames(page);
    await twoFrames(page);
    const types = (await sent(page)).map((m) => m.type).filter((t) => t === 'table' || t === 'frame');
    expect(types.slice(types.indexOf('table'))).toEqual(['table']);
    expect(await shapeTitle(page)).toBe('8 frames of 256 samples');
    expect(await page.getByRole('button', { name: 'Undo' }).isDisabled()).toBe(true);
    expect(errors).toEqual([]);
  });
});

describe('a library file opened during a stroke', () => {
  it('replaces the table; the stroke ends there, the opened table unchanged and no step made', async () => {
    const { page, errors } = await workspace.open();
    const tree = page.getByRole('tree', { name: 'Wavetable library' });
    const row = (name: string) => tree.getByRole('treeitem', { name, exact: true });
    await row('Untitled').getByRole('button', { name: 'Save here' }).click();
    // The start table's classic morph overshoots full scale, and the WAV clamps it.
    await toast(page, 'Saved Untitled.wav; 4124 samples above full scale were clipped');
    await row('Untitled').click({ button: 'right' });
    await page.getByRole('menu').getByRole('menuitem', { name: 'Duplicate' }).click();
    await toast(page, 'Duplicated as Untitled copy.wav');
    const editor = page.getByRole('img', { name: 'Frame editor' });
    await page.mouse.move(0, 0);
    // The top of the editor: the notices show over its foot.
    const top = async () => {
      const box = (await editor.boundingBox())!;
      return page.screenshot({ clip: { x: box.x, y: box.y, width: box.width, height: box.height * 0.7 } });
    };
    const before = await top();
    await gestureAcross(page, 'Frame editor', async () => {
      // The row is clicked by script: the mouse is held down on the editor.
      await row('Untitled copy').dispatchEvent('click');
      await toast(page, 'Opened Untitled copy.wav');
    });
    await page.mouse.move(0, 0);
    await twoFrames(page);
    // The copy holds what the stroke started on, so an untouched table looks as the editor did before it.
    expect((await top()).equals(before)).toBe(true);
    expect(await tableName(page).inputValue()).toBe('Untitled copy');
    expect(await page.getByRole('button', { name: 'Undo' }).isDisabled()).toBe(true);
    expect(errors).toEqual([]);
  });
});
