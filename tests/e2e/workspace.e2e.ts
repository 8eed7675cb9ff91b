// The workspace as a person meets it: the start table, the panels, the keyboard and dropped files, in a plain
// browser, under a fake desktop bridge and inside a fake plugin host.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { clmChunk, floatWav, wt3dChunk } from '../../src/lib/importing/testFiles';
import { newContext, painted, poll, statusShown, useBrowserSite } from './harness';

declare global {
  interface Window {
    __calls: { cmd: string; args: Record<string, unknown> }[];
    __sent: Record<string, unknown>[];
    __ltPlugin: { receive(message: unknown): void };
  }
}

const env = useBrowserSite();
let context: BrowserContext | undefined;
const shots = process.env.LUMATROPE_SHOTS ?? join(tmpdir(), 'lumatrope-shots');

afterEach(async () => {
  await context?.close();
  context = undefined;
});

type Mode = 'browser' | 'native' | 'plugin';

// The desktop bridge answers every command with null and records it; the plugin host records what it is sent.
const bridges: Record<Mode, string> = {
  browser: '',
  native: `window.__calls = [];
    window.__LUMATROPE_HOST__ = {
      invoke: async (cmd, args) => { window.__calls.push({ cmd, args }); return null; },
      listen: async () => () => {},
    };`,
  plugin: `window.__sent = [];
    window.__LUMATROPE_PLUGIN__ = true;
    window.ipc = { postMessage: (text) => window.__sent.push(JSON.parse(text)) };`,
};

interface OpenOptions {
  mode?: Mode;
  touch?: boolean;
  viewport?: { width: number; height: number };
  theme?: string;
  layout?: Record<string, unknown>;
  reducedMotion?: boolean;
  /** Puts the page's timers on Playwright's clock, which runs as usual until a test pauses it. */
  clock?: boolean;
}

async function open(options: OpenOptions = {}) {
  context = await newContext(env.browser, {
    viewport: options.viewport ?? { width: 1280, height: 820 },
    reducedMotion: options.reducedMotion ? 'reduce' : 'no-preference',
    hasTouch: options.touch ?? false,
  });
  const page = await context.newPage();
  const errors: string[] = [];
  const lines: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => lines.push(m.text()));
  await page.addInitScript(
    ({ theme, layout }) => {
      // Only on the first load, so a reload shows what the page itself stored.
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('lumatrope.theme', theme);
      if (layout) localStorage.setItem('lumatrope.layout', JSON.stringify(layout));
    },
    { theme: options.theme ?? 'midnight', layout: options.layout },
  );
  const bridge = bridges[options.mode ?? 'browser'];
  if (bridge) await page.addInitScript(bridge);
  if (options.clock) await page.clock.install();
  await page.goto(env.url);
  await centre(page).getByText('64 frames').waitFor();
  return { page, errors, lines };
}

const nameField = (page: Page) => page.getByRole('textbox', { name: 'Table name' });
// The table and editor heads; the side panel's Edit tab names the current frame too.
const centre = (page: Page) => page.locator('.centre');
const storedLayout = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('lumatrope.layout') ?? 'null'));
const startupLine = async (lines: string[]) => {
  for (let i = 0; i < 100 && !lines.some((l) => l.startsWith('Startup (ms): ')); i++) await new Promise((r) => setTimeout(r, 50));
  return lines.find((l) => l.startsWith('Startup (ms): ')) ?? '';
};
const labels = (line: string) => [...line.matchAll(/(?:: |, )([a-z ]+?) \d+/g)].map((m) => m[1]);

describe('the first view', () => {
  it('shows “Untitled” with 64 frames, the first frame a key, in a plain browser', async () => {
    const { page, errors, lines } = await open();
    expect(await nameField(page).inputValue()).toBe('Untitled');
    expect(await centre(page).getByText('64 frames').getAttribute('title')).toBe('64 frames of 2048 samples');
    await expect(centre(page).getByText('Frame 1', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(page.getByText('◆ key').isVisible()).resolves.toBe(true);
    expect(labels(await startupLine(lines))).toEqual([
      'script',
      'logging',
      'wasm',
      'app code',
      'mounted',
      'effects',
      'idle',
      'first frame',
    ]);
    expect(errors).toEqual([]);
  });

  it('colours and shows the desktop window itself, and logs the window steps', async () => {
    const { page, errors, lines } = await open({ mode: 'native' });
    const line = await startupLine(lines);
    expect(labels(line)).toEqual([
      'script',
      'logging',
      'wasm',
      'app code',
      'mounted',
      'effects',
      'idle',
      'window api',
      'background',
      'shown',
      'first frame',
    ]);
    const calls = await page.evaluate(() => window.__calls);
    const windowCalls = calls.filter((c) => /^plugin:window\|(show|set_background_color)$/.test(c.cmd));
    expect(windowCalls).toEqual([
      { cmd: 'plugin:window|set_background_color', args: { value: [14, 16, 19, 255] } },
      { cmd: 'plugin:window|show', args: {} },
    ]);
    // The start-up line reached the host's log too.
    expect(calls.some((c) => c.cmd === 'plugin:log|log' && String(c.args.message).startsWith('Startup (ms): '))).toBe(true);
    // A later theme colours the window again, which is how the host learns to draw its own widgets light.
    await page.getByRole('button', { name: 'Settings' }).click();
    await page
      .getByRole('dialog', { name: 'Settings' })
      .getByRole('radio', { name: /Daylight/ })
      .click();
    await poll(async () =>
      (await page.evaluate(() => window.__calls)).filter((c) => c.cmd === 'plugin:window|set_background_color').at(-1),
    ).toEqual({ cmd: 'plugin:window|set_background_color', args: { value: [243, 244, 246, 255] } });
    expect(errors).toEqual([]);
  });

  it('inside a plugin host: says it is ready, ticks, and takes the host’s table, name and errors', async () => {
    const { page, errors, lines } = await open({ mode: 'plugin' });
    await page.waitForFunction(() => window.__sent.filter((m) => m.type === 'tick').length >= 3);
    const sent = await page.evaluate(() => window.__sent.map((m) => m.type));
    expect(sent.filter((t) => t === 'ready')).toHaveLength(1);
    expect(sent).not.toContain('meta');
    const frames = Array.from({ length: 6 * 8 }, (_, i) => Math.sin(i));
    const data = Buffer.from(Float32Array.from(frames).buffer).toString('base64');
    await page.evaluate(
      (data) =>
        window.__ltPlugin.receive({
          type: 'init',
          name: 'Host table',
          table: { frameSize: 8, rows: 2, layers: 1, data },
          position: [0.5, 0, 0],
        }),
      data,
    );
    await centre(page).getByText('3 × 2').waitFor();
    expect(await nameField(page).inputValue()).toBe('Host table');
    await page.waitForFunction(() => window.__sent.some((m) => m.type === 'meta' && m.name === 'Host table'));
    await page.evaluate(() => window.__ltPlugin.receive({ type: 'error', message: 'The plugin’s disk is full' }));
    await statusShown(page, 'The plugin’s disk is full');
    // A table whose frames do not fill its rows is refused: the host's call fails, and the table stays.
    const refused = await page.evaluate(
      (data) =>
        Promise.resolve()
          .then(() => window.__ltPlugin.receive({ type: 'table', name: 'Odd', table: { frameSize: 8, rows: 4, layers: 1, data } }))
          .then(
            () => 'taken',
            (e: unknown) => (e instanceof Error ? e.message : String(e)),
          ),
      data,
    );
    expect(refused).toBe("Couldn’t load the plugin’s table: 6 frames don't fill 4 rows × 1 layers");
    await statusShown(page, "Couldn’t load the plugin’s table: 6 frames don't fill 4 rows × 1 layers");
    expect(await nameField(page).inputValue()).toBe('Host table');
    expect(labels(await startupLine(lines))).not.toContain('shown');
    expect(errors).toEqual([]);
  });
});

describe('saving', () => {
  it('saves the unsaved table into the browser library, then over the same file with ⌘S', async () => {
    const { page, errors } = await open();
    const save = page.getByRole('button', { name: 'Save', exact: true });
    expect(await save.getAttribute('title')).toBe('Save into the library, where the unsaved table is shown (⌘S)');
    await save.click();
    await statusShown(page, 'Saved Untitled.wav');
    expect(await save.getAttribute('title')).toMatch(/^Save to .*Untitled\.wav \(⌘S\)$/);
    await page.keyboard.press('k');
    await page.keyboard.press('Control+s');
    // The start table's classic morph overshoots full scale, and the WAV clamps it.
    await statusShown(page, 'Saved Untitled; 4124 samples above full scale were clipped', { exact: true });
    expect(errors).toEqual([]);
  });
});

describe('the panels', () => {
  it('opens with the default layout: a 320 px side panel on the Edit tab, table and editor half and half', async () => {
    const { page } = await open();
    const side = await page.getByRole('region', { name: 'Edit and sound panel' }).boundingBox();
    expect(side?.width).toBeCloseTo(320, 0);
    expect(await page.getByRole('tab', { name: 'Edit' }).getAttribute('aria-selected')).toBe('true');
    const table = await page.getByRole('region', { name: 'Table' }).boundingBox();
    const editor = await page.getByRole('region', { name: 'Frame editor' }).boundingBox();
    expect(Math.abs((table?.height ?? 0) - (editor?.height ?? 0))).toBeLessThan(3);
  });

  it('widens the side panel as its edge is dragged left, stops at 480, saves at the end and resets on double-click', async () => {
    const { page } = await open();
    const edge = page.getByRole('separator', { name: 'Inspector width' });
    const box = (await edge.boundingBox())!;
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 60, y, { steps: 4 });
    const side = page.getByRole('region', { name: 'Edit and sound panel' });
    expect((await side.boundingBox())?.width).toBeCloseTo(380, 0);
    expect(await storedLayout(page)).toBeNull();
    await page.mouse.move(x - 600, y, { steps: 4 });
    await page.mouse.up();
    expect((await side.boundingBox())?.width).toBeCloseTo(480, 0);
    expect((await storedLayout(page)).sideWidth).toBe(480);
    await edge.dblclick();
    expect((await side.boundingBox())?.width).toBeCloseTo(320, 0);
    expect((await storedLayout(page)).sideWidth).toBe(320);
  });

  it('uses a stored table share of 0.95 as stored until its splitter is dragged, which clamps it to 0.85', async () => {
    const { page } = await open({ layout: { tableShare: 0.95, libWidth: 100 } });
    const table = page.getByRole('region', { name: 'Table' });
    // The stored share gives the table all it can: the editor keeps only its minimum, 180 px of canvas.
    const canvas = page.getByRole('region', { name: 'Frame editor' }).getByRole('img', { name: 'Frame editor' });
    expect((await canvas.boundingBox())!.height).toBeCloseTo(180, 0);
    expect((await table.boundingBox())!.height).toBeGreaterThan(450);
    const edge = (await page.getByRole('separator', { name: 'Table and editor heights' }).boundingBox())!;
    await page.mouse.move(edge.x + 100, edge.y + edge.height / 2);
    await page.mouse.down();
    await page.mouse.move(edge.x + 100, edge.y + edge.height / 2 + 5, { steps: 2 });
    await page.mouse.up();
    expect((await storedLayout(page)).tableShare).toBe(0.85);
    expect((await storedLayout(page)).libWidth).toBe(160);
  });

  it('minimises the table and the editor to their heads and keeps that over a reload', async () => {
    const { page } = await open();
    await page.getByRole('button', { name: 'Minimize the table' }).click();
    expect(await page.getByRole('button', { name: 'Show the table' }).isVisible()).toBe(true);
    expect(await page.getByRole('toolbar', { name: 'Table tools' }).count()).toBe(0);
    expect(await page.getByRole('separator', { name: 'Table and editor heights' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Minimize the frame editor' }).click();
    expect(await page.getByRole('group', { name: 'Editor tool' }).count()).toBe(0);
    await page.reload();
    await centre(page).getByText('64 frames').waitFor();
    expect(await page.getByRole('button', { name: 'Show the table' }).isVisible()).toBe(true);
    expect(await page.getByRole('button', { name: 'Show the frame editor' }).isVisible()).toBe(true);
    await page.getByRole('button', { name: 'Show the frame editor' }).click();
    const editor = (await page.getByRole('region', { name: 'Frame editor' }).boundingBox())!;
    expect(editor.height).toBeGreaterThan(600);
  });

  it('slides the side panel to its rail, the content fading while the column eases', async () => {
    const { page } = await open();
    await page.getByRole('button', { name: 'Hide inspector' }).click();
    const rail = page.getByRole('button', { name: 'Show the edit and sound panel' });
    await rail.waitFor();
    expect((await rail.boundingBox())?.width).toBeCloseTo(34, 0);
    expect(await rail.textContent()).toContain('Edit');
    expect((await storedLayout(page)).sideOpen).toBe(false);
    await rail.click();
    await page.getByRole('tab', { name: 'Sound' }).click();
    await page.getByRole('button', { name: 'Hide inspector' }).click();
    expect(await page.getByRole('button', { name: 'Show the edit and sound panel' }).textContent()).toContain('Sound');
  });

  it('keeps each pane once shown, over tab changes and over hiding and showing the panel', async () => {
    const { page } = await open({ reducedMotion: true });
    // The side panel's own panes: the Sound pane holds tab panels of its own.
    const panes = page.locator('[role="tabpanel"][id^="side-pane-"]');
    expect(await panes.count()).toBe(1);
    await page.getByRole('tab', { name: 'Sound' }).click();
    expect(await panes.count()).toBe(2);
    await page.getByRole('button', { name: 'Hide inspector' }).click();
    expect(await panes.count()).toBe(0);
    await page.getByRole('button', { name: 'Show the edit and sound panel' }).click();
    expect(await panes.count()).toBe(2);
    expect(await page.getByRole('tabpanel').and(panes).getAttribute('id')).toBe('side-pane-play');
  });

  it('with reduced motion the rail replaces the panel at once', async () => {
    const { page } = await open({ reducedMotion: true });
    await page.getByRole('button', { name: 'Hide inspector' }).click();
    expect(await page.getByRole('button', { name: 'Show the edit and sound panel' }).count()).toBe(1);
    expect(await page.getByRole('tab', { name: 'Edit' }).count()).toBe(0);
  });

  it('stacks the side panel under the editor as a sheet in a narrow portrait window', async () => {
    const { page } = await open({ viewport: { width: 420, height: 800 }, layout: { sideTab: 'library', sideOpen: false } });
    expect(await page.getByRole('button', { name: 'Hide inspector' }).count()).toBe(0);
    expect(await page.getByRole('separator', { name: 'Inspector width' }).count()).toBe(0);
    // Always shown in the narrow layout, on the stored tab: the library is one of its tabs there.
    expect(await page.getByRole('tab').allTextContents()).toEqual(['Library', 'Edit', 'Sound']);
    expect(await page.getByRole('tab', { name: 'Library' }).getAttribute('aria-selected')).toBe('true');
    expect(await page.getByRole('tree', { name: 'Wavetable library' }).isVisible()).toBe(true);
    const sheet = (await page.getByRole('region', { name: 'Edit and sound panel' }).boundingBox())!;
    expect(sheet.width).toBeCloseTo(420, 0);
    const edge = (await page.getByRole('separator', { name: 'Editor and panel heights' }).boundingBox())!;
    await page.mouse.move(200, edge.y + edge.height / 2);
    await page.mouse.down();
    await page.mouse.move(200, edge.y + edge.height / 2 - 150, { steps: 3 });
    await page.mouse.up();
    const grown = (await page.getByRole('region', { name: 'Edit and sound panel' }).boundingBox())!;
    expect(grown.height - sheet.height).toBeCloseTo(150, -1);
    expect((await storedLayout(page)).sheetShare).toBeCloseTo(0.38 + 150 / 752, 1);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.getByRole('button', { name: 'Show the edit and sound panel' }).waitFor();
  });
});

describe('the keyboard', () => {
  interface KeyCase {
    what: string;
    mode?: Mode;
    focus?: 'name';
    keys: string[];
    shows: string[];
    hides?: string[];
  }
  const cases: KeyCase[] = [
    { what: '→ selects the next frame', keys: ['ArrowRight', 'ArrowRight'], shows: ['Frame 3'] },
    { what: '← stops at the first frame', keys: ['ArrowLeft'], shows: ['Frame 1'] },
    { what: '↓ on a row selects the next frame', keys: ['ArrowDown'], shows: ['Frame 2'] },
    { what: 'K unmarks the keyframe', keys: ['k'], shows: ['Frame 1'], hides: ['◆ key'] },
    { what: '⌘D duplicates the frame', keys: ['Control+d'], shows: ['65 frames', 'Frame 2'] },
    { what: '⌘Z undoes and ⇧⌘Z redoes', keys: ['Delete', 'Control+z', 'Control+Shift+z'], shows: ['63 frames'] },
    { what: 'Backspace deletes the frame', keys: ['ArrowRight', 'Backspace'], shows: ['63 frames', 'Frame 2'] },
    { what: '⌘A selects every frame', keys: ['Control+a'], shows: ['64 selected'] },
    { what: 'Escape drops the multi-selection', keys: ['Control+a', 'Escape'], shows: ['Frame 1'], hides: ['64 selected'] },
    { what: 'keys in the name field type there', focus: 'name', keys: ['Delete', 'ArrowRight', 'k'], shows: ['64 frames', 'Frame 1'] },
    {
      what: 'inside a plugin host the editing keys work',
      mode: 'plugin',
      keys: ['ArrowRight', 'Delete'],
      shows: ['63 frames', 'Frame 2'],
    },
  ];

  it.each(cases)('$what', async ({ mode, focus, keys, shows, hides }) => {
    const { page, errors } = await open({ mode });
    if (focus === 'name') await nameField(page).click();
    for (const key of keys) await page.keyboard.press(key);
    for (const text of shows) expect(await centre(page).getByText(text, { exact: true }).count(), text).toBe(1);
    for (const text of hides ?? []) expect(await page.getByText(text, { exact: true }).count(), text).toBe(0);
    expect(errors).toEqual([]);
  });

  // The frame menu fixes its frame when it opens; a key that changes the table or the selection closes it, so no
  // entry can act on another frame than the one it was opened on. The menu's own keys reach no shortcut.
  interface MenuCase {
    what: string;
    frame: number;
    keys: string[];
    shows: string[];
    keyframe?: number;
  }
  const menuCases: MenuCase[] = [
    {
      what: 'Delete closes it: its “Delete frame” can’t take a second frame',
      frame: 10,
      keys: ['Delete'],
      shows: ['63 frames', 'Frame 10'],
    },
    { what: '→ closes it: its “Clear” can’t clear the next frame', frame: 5, keys: ['ArrowRight'], shows: ['64 frames', 'Frame 6'] },
    {
      what: 'K closes it: its “Set as keyframe” can’t take the key away again',
      frame: 8,
      keys: ['k'],
      shows: ['Frame 8'],
      keyframe: 8,
    },
    {
      what: '↓ and ↑ move in it, not the selection; Enter chooses',
      frame: 3,
      keys: ['ArrowDown', 'ArrowUp', 'Enter'],
      shows: ['Frame 3'],
      keyframe: 3,
    },
    { what: 'Space chooses the entry and starts no transport', frame: 4, keys: [' '], shows: ['Frame 4'], keyframe: 4 },
  ];

  const keyState = (page: Page, frame: number) =>
    page.getByRole('checkbox', { name: `Keyframe ${frame}`, exact: true }).getAttribute('aria-checked');

  it.each(menuCases)('in an open frame menu, $what', async ({ frame, keys, shows, keyframe }) => {
    const { page, errors } = await open({ mode: 'native' });
    await page.getByRole('button', { name: `Frame ${frame}`, exact: true }).click({ button: 'right' });
    if (keyframe) expect(await keyState(page, keyframe)).toBe('false');
    const menu = page.getByRole('menu');
    await poll(() =>
      menu
        .getByRole('menuitem')
        .first()
        .evaluate((el) => el === document.activeElement),
    ).toBe(true);
    for (const key of keys) {
      await page.keyboard.press(key);
      if (key === 'ArrowDown') {
        expect(await menu.getByRole('menuitem', { name: 'Copy wave' }).evaluate((el) => el === document.activeElement)).toBe(true);
        expect(await centre(page).getByText(`Frame ${frame}`, { exact: true }).count()).toBe(1);
      }
    }
    await poll(() => menu.count()).toBe(0);
    for (const text of shows) expect(await centre(page).getByText(text, { exact: true }).count(), text).toBe(1);
    if (keyframe) expect(await keyState(page, keyframe)).toBe('true');
    await painted(page);
    expect(await page.getByRole('button', { name: 'Stop' }).count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('leaves a select after a choice, so the arrows move the selection again', async () => {
    const { page } = await open();
    await dropFiles(page, [{ name: 'cube.wav', bytes: volumeFile() }]);
    await centre(page).getByText('2 × 2 × 2').waitFor();
    await page.getByRole('combobox', { name: 'Layer' }).selectOption({ label: 'Layer 2' });
    await page.getByText('Frame 1, 1 · layer 2').waitFor();
    await page.keyboard.press('ArrowRight');
    expect(await page.getByText('Frame 2, 1 · layer 2').count()).toBe(1);
    // ↓ on the layer's last row goes nowhere, and ] steps back through the layers.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await page.getByText('Frame 2, 2 · layer 2').count()).toBe(1);
    await page.keyboard.press('[');
    expect(await page.getByText('Frame 2, 2 · layer 1').count()).toBe(1);
  });
});

const frameFile = (frames: number, frameSize = 2048) =>
  floatWav(
    Float32Array.from({ length: frames * frameSize }, (_, i) => Math.sin(i / 30)),
    [clmChunk(frameSize)],
  );
const volumeFile = () =>
  floatWav(
    Float32Array.from({ length: 8 * 256 }, (_, i) => Math.sin(i / 9)),
    [clmChunk(256), wt3dChunk(256, 2, 2, 2)],
  );
const gridFile = () =>
  floatWav(
    Float32Array.from({ length: 4 * 256 }, (_, i) => Math.sin(i / 9)),
    [clmChunk(256), wt3dChunk(256, 2, 2, 1)],
  );

/** Drops the files on the workspace as a file manager would. */
async function dropFiles(page: Page, files: { name: string; bytes: Uint8Array }[]) {
  const payload = files.map((f) => ({ name: f.name, bytes: Array.from(f.bytes) }));
  const transfer = await page.evaluateHandle((files) => {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(new File([new Uint8Array(f.bytes)], f.name, { type: 'audio/wav' }));
    return dt;
  }, payload);
  const target = page.getByRole('application', { name: 'Lumatrope workspace' });
  await target.dispatchEvent('dragover', { dataTransfer: transfer });
  await target.dispatchEvent('drop', { dataTransfer: transfer });
}

// The page's clock stands still between the steps, so a slow machine can't stretch a wait past the 450 ms.
describe('a long press on a touch screen', () => {
  type Step = ['down', string, number?] | ['move', number] | ['up'] | ['second finger'] | ['wait', number] | ['menus', number];
  const cases: { what: string; steps: Step[]; menus: number; clicksSeen: number }[] = [
    {
      what: 'held still for 450 ms opens the menu and swallows the next click',
      steps: [
        ['down', 'touch'],
        ['wait', 449],
        ['menus', 0],
        ['wait', 1],
      ],
      menus: 1,
      clicksSeen: 0,
    },
    {
      what: 'moved more than 8 px first is no long press',
      steps: [
        ['down', 'touch'],
        ['move', 12],
        ['wait', 600],
      ],
      menus: 0,
      clicksSeen: 1,
    },
    {
      what: 'moved 6 px still is one',
      steps: [
        ['down', 'touch'],
        ['move', 6],
        ['wait', 600],
      ],
      menus: 1,
      clicksSeen: 0,
    },
    { what: 'lifted early is none', steps: [['down', 'touch'], ['wait', 449], ['up'], ['wait', 500]], menus: 0, clicksSeen: 1 },
    { what: 'a second finger cancels it', steps: [['down', 'touch'], ['second finger'], ['wait', 600]], menus: 0, clicksSeen: 1 },
    {
      what: 'a mouse held still never opens it',
      steps: [
        ['down', 'mouse'],
        ['wait', 600],
      ],
      menus: 0,
      clicksSeen: 1,
    },
  ];

  it.each(cases)('$what', async ({ steps, menus, clicksSeen }) => {
    const { page } = await open({ touch: true, clock: true });
    const target = page.getByRole('region', { name: 'Frame editor' });
    const box = (await target.boundingBox())!;
    const [x, y] = [box.x + 100, box.y + 200];
    await page.evaluate(() => {
      const w = window as unknown as { __menus: number; __clicks: number };
      w.__menus = 0;
      w.__clicks = 0;
      // In the capture phase: the frame editor's own menu stops the event where it opens.
      document.addEventListener('contextmenu', () => w.__menus++, true);
      document.addEventListener('click', () => w.__clicks++);
    });
    const pointer = (type: string, pointerType: string, dx = 0, id = 7, isPrimary = true) =>
      page.evaluate(
        ({ type, pointerType, x, y, id, isPrimary }) => {
          const el = document.elementFromPoint(x, y)!;
          el.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: id, pointerType, isPrimary, clientX: x, clientY: y }));
        },
        { type, pointerType, x: x + dx, y, id, isPrimary },
      );
    const menusSeen = () => page.evaluate(() => (window as unknown as { __menus: number }).__menus);
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    let kind = 'touch';
    for (const step of steps) {
      if (step[0] === 'down') await pointer('pointerdown', (kind = step[1]));
      if (step[0] === 'move') await pointer('pointermove', kind, step[1]);
      if (step[0] === 'up') await pointer('pointerup', kind);
      if (step[0] === 'second finger') await pointer('pointerdown', 'touch', 30, 8, false);
      if (step[0] === 'wait') await page.clock.runFor(step[1]);
      if (step[0] === 'menus') expect(await menusSeen()).toBe(step[1]);
    }
    await page.evaluate(({ x, y }) => (document.elementFromPoint(x, y) as HTMLElement).click(), { x, y });
    const seen = await page.evaluate(() => {
      const w = window as unknown as { __menus: number; __clicks: number };
      return [w.__menus, w.__clicks];
    });
    expect(seen).toEqual([menus, clicksSeen]);
  });

  it('held on the frame editor with the pencil opens the frame menu without drawing', async () => {
    const { page } = await open({ touch: true, clock: true });
    const canvas = page.getByRole('img', { name: 'Frame editor' });
    const box = (await canvas.boundingBox())!;
    const [x, y] = [box.x + box.width / 3, box.y + box.height / 5];
    const before = await page.evaluate(() => document.querySelector<HTMLCanvasElement>('.frame-pane canvas')!.toDataURL());
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await page.evaluate(
      ({ x, y }) =>
        document.elementFromPoint(x, y)!.dispatchEvent(
          new PointerEvent('pointerdown', {
            bubbles: true,
            pointerId: 7,
            pointerType: 'touch',
            isPrimary: true,
            clientX: x,
            clientY: y,
          }),
        ),
      { x, y },
    );
    await page.clock.runFor(450);
    await page.getByRole('menu').waitFor();
    await page.keyboard.press('Escape');
    await page.clock.runFor(100);
    expect(await page.getByRole('button', { name: 'Undo' }).isDisabled()).toBe(true);
    await page.clock.resume();
    await painted(page);
    expect(await page.evaluate(() => document.querySelector<HTMLCanvasElement>('.frame-pane canvas')!.toDataURL())).toBe(before);
  });
});

describe('dropping files', () => {
  it('shows the drop frame while files are dragged over the window', async () => {
    const { page } = await open();
    const transfer = await page.evaluateHandle(() => new DataTransfer());
    await page.getByRole('application', { name: 'Lumatrope workspace' }).dispatchEvent('dragover', { dataTransfer: transfer });
    expect(
      await page
        .getByText('Drop WAV or .wt files (one replaces the table, several add frames) — or an image to turn into a table')
        .count(),
    ).toBe(1);
  });

  it('adds the frames of several files after the selected frame of a row', async () => {
    const { page, errors } = await open();
    await dropFiles(page, [
      { name: 'b.wav', bytes: frameFile(2) },
      { name: 'a.wav', bytes: frameFile(1) },
    ]);
    await statusShown(page, 'Added 2 files');
    expect(await centre(page).getByText('67 frames').count()).toBe(1);
    expect(await centre(page).getByText('Frame 2', { exact: true }).count()).toBe(1);
    expect(errors).toEqual([]);
  });

  it('says why several files add nothing to a grid, and leaves it as it was', async () => {
    const { page } = await open();
    await dropFiles(page, [{ name: 'grid.wav', bytes: gridFile() }]);
    await statusShown(page, 'Loaded grid.wav');
    expect(await page.getByText('2 × 2', { exact: true }).count()).toBe(1);
    await dropFiles(page, [
      { name: 'a.wav', bytes: frameFile(1) },
      { name: 'b.wav', bytes: frameFile(1) },
    ]);
    await statusShown(page, 'Nothing added: several files add frames only to a one-row table, and this table is a grid.');
    expect(await page.getByText('Added 2 files').count()).toBe(0);
    expect(await page.getByText('2 × 2', { exact: true }).count()).toBe(1);
  });

  it('shows “Couldn’t import: …” for a broken file and keeps the table', async () => {
    const { page } = await open();
    await dropFiles(page, [{ name: 'broken.wav', bytes: new Uint8Array([82, 73, 70, 70, 1, 2, 3, 4, 5, 6, 7, 8]) }]);
    await statusShown(page, 'Couldn’t import: ');
    expect(await nameField(page).inputValue()).toBe('Untitled');
    expect(await centre(page).getByText('64 frames').count()).toBe(1);
  });

  it('names the one of several files that ended the import when its message doesn’t', async () => {
    const { page } = await open();
    // A Surge header that promises 4 frames of 256 samples over the bytes of one.
    const truncated = new Uint8Array(12 + 4 * 256);
    truncated.set([0x76, 0x61, 0x77, 0x74, 0, 1, 0, 0, 4, 0, 0, 0]);
    await dropFiles(page, [
      { name: 'a.wav', bytes: frameFile(1) },
      { name: 'b.wt', bytes: truncated },
    ]);
    await statusShown(page, 'Couldn’t import “b.wt”: invalid format: Surge .wt data is truncated', { exact: true });
    expect(await centre(page).getByText('64 frames').count()).toBe(1);
  });

  it('names an empty file and imports nothing', async () => {
    const { page } = await open();
    await dropFiles(page, [
      { name: 'good.wav', bytes: frameFile(1) },
      { name: 'empty.wav', bytes: new Uint8Array() },
    ]);
    await statusShown(page, '“empty.wav” is empty.');
    expect(await centre(page).getByText('64 frames').count()).toBe(1);
  });
});

describe('how it looks', () => {
  it.each([
    ['large-dark', { width: 1600, height: 1000 }, 'midnight'],
    ['small-light', { width: 760, height: 580 }, 'daylight'],
    ['portrait-dark', { width: 420, height: 860 }, 'midnight'],
    ['volume-light', { width: 1000, height: 700 }, 'paper'],
  ] as const)('takes a screenshot %s', async (name, viewport, theme) => {
    mkdirSync(shots, { recursive: true });
    const { page, errors } = await open({ viewport, theme });
    if (name === 'volume-light') {
      await dropFiles(page, [{ name: 'cube.wav', bytes: volumeFile() }]);
      await centre(page).getByText('2 × 2 × 2').waitFor();
      await page.keyboard.press('Control+a');
    }
    await page.screenshot({ path: join(shots, `workspace-${name}.png`) });
    expect(errors).toEqual([]);
  });

  it.each([
    ['a row', null],
    ['a volume', 'cube.wav'],
  ])('keeps every tool of the heads inside its head on %s in a 760 × 560 window', async (_, file) => {
    const { page } = await open({ viewport: { width: 760, height: 560 } });
    if (file) {
      await dropFiles(page, [{ name: file, bytes: volumeFile() }]);
      await centre(page).getByText('2 × 2 × 2').waitFor();
    }
    const outside = (head: string) =>
      centre(page)
        .locator(head)
        .evaluate((h) => {
          const box = h.getBoundingClientRect();
          return [...h.querySelectorAll('button, select, input')]
            .filter((c) => {
              const r = c.getBoundingClientRect();
              return r.width > 0 && (r.left < box.left || r.right > box.right || r.top < box.top || r.bottom > box.bottom);
            })
            .map((c) => c.getAttribute('aria-label'));
        });
    await poll(() => outside('.table-area > .head')).toEqual([]);
    expect(await outside('.editor-area > .head')).toEqual([]);
    // The editor keeps its 180 px of canvas; the table gives way down to its head and a row's full strip.
    const canvas = page.getByRole('region', { name: 'Frame editor' }).getByRole('img', { name: 'Frame editor' });
    expect((await canvas.boundingBox())!.height).toBeGreaterThanOrEqual(179.5);
    if (!file)
      expect((await page.getByRole('region', { name: 'Table' }).locator('.frame-strip').boundingBox())?.height).toBeGreaterThanOrEqual(
        71.5,
      );
  });
});
