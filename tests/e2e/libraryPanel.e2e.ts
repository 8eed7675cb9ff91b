// The Library panel as a person uses it, on its own test page: under a fake desktop bridge with folders in
// memory, and in a plain browser over the browser's own library.
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { clmChunk, floatWav } from '../../src/lib/importing/testFiles';
import { fakeDesktopScript, type FakeDesktop } from './fakeDesktop';
import { newContext, poll, useBrowserSite } from './harness';

interface PanelTest {
  messages: string[];
  pending(): string[];
  table(): { name: string; origin: { rootId: string; path: string } | null; dirty: boolean; fresh: boolean; frames: number };
  drafts(): { id: number; name: string; origin: { rootId: string; path: string } | null }[];
  load(name: string, count: number): void;
  start(name: string): void;
  edit(): void;
}

declare global {
  interface Window {
    __panel: PanelTest;
  }
}

const env = useBrowserSite();
let context: BrowserContext | undefined;

afterEach(async () => {
  await context?.close();
  context = undefined;
});

const base64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');
/** A table file of `count` frames of 64 samples, each frame at its own level. */
const tableWav = (count: number, level = 0.25) =>
  base64(
    floatWav(
      Array.from({ length: 64 * count }, (_, i) => level + Math.floor(i / 64) / 100),
      [clmChunk(64)],
    ),
  );
/** A plain recording: no frame size, so it needs the Sample dialog. */
const recordingWav = () => base64(floatWav(Array.from({ length: 3000 }, (_, i) => Math.sin(i / 9) / 2)));

async function open(desktop?: FakeDesktop): Promise<{ page: Page; errors: string[] }> {
  context = await newContext(env.browser, { viewport: { width: 900, height: 640 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (desktop) await page.addInitScript(fakeDesktopScript(desktop));
  await page.goto(`${env.url}tests/pages/library-panel.html`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  return { page, errors };
}

const tree = (page: Page) => page.getByRole('tree', { name: 'Wavetable library' });
const row = (page: Page, name: string) => tree(page).getByRole('treeitem', { name, exact: true });
const messages = (page: Page) => page.evaluate(() => window.__panel.messages.slice());
const lastMessage = (page: Page) => page.evaluate(() => window.__panel.messages.at(-1) ?? null);
const table = (page: Page) => page.evaluate(() => window.__panel.table());
const hostCalls = (page: Page, cmd: string) =>
  page.evaluate((c) => window.__host.calls.filter(([name]) => name === c).map(([, args]) => args), cmd);
const fileMenu = (page: Page) => page.getByRole('menu');

const tables = '/home/me/Tables';
/** A desktop library of one folder, already added in an earlier run. */
const addedBefore = (files: Record<string, string>, extra: FakeDesktop = {}): FakeDesktop => ({
  ...extra,
  folders: [tables, ...(extra.folders ?? [])],
  files,
});

async function withStoredRoot(page: Page): Promise<void> {
  await page.evaluate((path) => {
    localStorage.setItem('lumatrope.library.roots', JSON.stringify([{ id: 'r1', name: 'Tables', kind: 'folder', path }]));
  }, tables);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
}

describe('the desktop library', () => {
  it('starts empty, adds a folder, and saves the untitled table into it', async () => {
    const { page, errors } = await open({
      folders: [tables],
      files: { [`${tables}/Pad.wav`]: tableWav(2) },
      chosenFolders: [null, tables],
    });
    await page.evaluate(() => window.__panel.start('Untitled'));
    expect(await tree(page).count()).toBe(0);
    await page.getByText('Add a folder of wavetables to browse and save your tables.').waitFor();

    // A cancelled choice leaves the library as it was.
    await page.getByRole('button', { name: 'Add folder' }).last().click();
    await poll(() => hostCalls(page, 'plugin:dialog|open')).toHaveLength(1);
    expect(await tree(page).count()).toBe(0);

    await page.getByRole('button', { name: 'Add folder' }).last().click();
    await row(page, 'Tables').waitFor();
    expect(await row(page, 'Tables').getAttribute('aria-expanded')).toBe('true');
    expect(await row(page, 'Tables').getAttribute('title')).toBe(tables);
    await row(page, 'Pad').waitFor();
    const current = row(page, 'Untitled');
    expect(await current.getAttribute('aria-selected')).toBe('true');
    expect(await current.getByText('unsaved').isVisible()).toBe(true);

    const name = current.getByRole('textbox', { name: 'File name' });
    await name.press('Enter');
    await poll(() => lastMessage(page)).toBe('Saved Untitled.wav');
    expect(await table(page)).toMatchObject({ origin: { path: `${tables}/Untitled.wav` }, dirty: false });
    // The saved table is now the open file; there is no unsaved row any more.
    await poll(() => row(page, 'Untitled').getAttribute('aria-current')).toBe('true');
    expect(await tree(page).getByRole('textbox', { name: 'File name' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Add folder' }).count()).toBe(1);
    expect(errors).toEqual([]);
  });

  it('names the table in the current row and saves it here under a free name', async () => {
    const { page } = await open(addedBefore({ [`${tables}/Bass.wav`]: tableWav(2) }));
    await withStoredRoot(page);
    await page.evaluate(() => window.__panel.start('Untitled'));
    const field = tree(page).getByRole('textbox', { name: 'File name' });
    await field.fill('Bass');
    expect(await table(page)).toMatchObject({ name: 'Bass', fresh: false });
    await field.locator('..').getByRole('button', { name: 'Save here' }).click();
    await poll(() => lastMessage(page)).toBe('Saved Bass 2.wav');
    await row(page, 'Bass 2').waitFor();
  });

  it('cuts a long name in the current row with “…” out of editing, and shows it whole while editing', async () => {
    const { page } = await open(addedBefore({ [`${tables}/Bass.wav`]: tableWav(2) }));
    await withStoredRoot(page);
    const long = 'SawToSquare Morph with a slow evolving tail';
    await page.evaluate((name) => window.__panel.start(name), long);
    const field = tree(page).getByRole('textbox', { name: 'File name' });
    await field.waitFor();
    const look = () =>
      field.evaluate((el: HTMLInputElement) => ({
        value: el.value,
        title: el.title,
        cut: el.scrollWidth > el.clientWidth,
        overflow: getComputedStyle(el).textOverflow,
      }));
    const title = 'Name to save it as; press Enter or the save button';
    expect(await look()).toEqual({ value: long, title, cut: true, overflow: 'ellipsis' });
    await field.focus();
    await field.press('End');
    // Being edited, the field scrolls the whole name instead of hiding its end behind "…".
    expect(await look()).toEqual({ value: long, title, cut: true, overflow: 'clip' });
  });

  it('opens the file menu at the pointer on a right-click without opening the file, and closes it', async () => {
    const { page } = await open(addedBefore({ [`${tables}/Pad.wav`]: tableWav(2) }));
    await withStoredRoot(page);
    const pad = row(page, 'Pad');
    const box = (await pad.boundingBox())!;
    await page.mouse.click(box.x + 60, box.y + 10, { button: 'right' });
    const menu = fileMenu(page);
    await menu.waitFor();
    const at = (await menu.boundingBox())!;
    expect([at.x, at.y]).toEqual([box.x + 60, box.y + 10]);
    expect(await menu.getByRole('menuitem').allTextContents()).toEqual(['Duplicate', 'Rename', 'Show in File Manager']);
    expect(await table(page)).toMatchObject({ origin: null });
    expect(await hostCalls(page, 'plugin:fs|read_file')).toEqual([]);

    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });

    // The actions button opens it 2 px under its lower left corner; a press elsewhere closes it.
    await pad.hover();
    const actions = pad.getByRole('button', { name: 'File actions' });
    expect(await actions.getAttribute('title')).toBe('Duplicate, rename or show in the file manager (or right-click)');
    await actions.click();
    const button = (await actions.boundingBox())!;
    const below = (await menu.boundingBox())!;
    expect([below.x, below.y]).toEqual([button.x, button.y + button.height + 2]);
    await page.mouse.click(600, 500);
    await menu.waitFor({ state: 'detached' });
    expect(await table(page)).toMatchObject({ origin: null });
  });

  it('renames a file, keeps it on Escape, blanks or the same name, and duplicates and reveals it', async () => {
    const { page } = await open(addedBefore({ [`${tables}/Pad.wav`]: tableWav(2) }));
    await withStoredRoot(page);
    const rename = async (from: string) => {
      await row(page, from).click({ button: 'right' });
      await fileMenu(page).getByRole('menuitem', { name: 'Rename' }).click();
      const field = tree(page).getByRole('textbox', { name: 'New name' });
      expect(await field.inputValue()).toBe(from);
      expect(await field.evaluate((e) => e === document.activeElement)).toBe(true);
      return field;
    };

    const cancelled = await rename('Pad');
    await cancelled.fill('Gone');
    await cancelled.press('Escape');
    await row(page, 'Pad').waitFor();
    for (const typed of ['   ', ' Pad ']) {
      const field = await rename('Pad');
      await field.fill(typed);
      await field.press('Enter');
      await row(page, 'Pad').waitFor();
    }
    expect(await hostCalls(page, 'plugin:fs|rename')).toEqual([]);

    const field = await rename('Pad');
    await field.fill('Deep: Pad');
    // Leaving the field commits, as Enter does.
    await page.mouse.click(600, 500);
    await row(page, 'Deep_ Pad').waitFor();
    expect(await hostCalls(page, 'plugin:fs|rename')).toEqual([{ oldPath: `${tables}/Pad.wav`, newPath: `${tables}/Deep_ Pad.wav` }]);

    await row(page, 'Deep_ Pad').click({ button: 'right' });
    await fileMenu(page).getByRole('menuitem', { name: 'Duplicate' }).click();
    await poll(() => lastMessage(page)).toBe('Duplicated as Deep_ Pad copy.wav');
    await row(page, 'Deep_ Pad copy').waitFor();

    await row(page, 'Deep_ Pad copy').click({ button: 'right' });
    await fileMenu(page).getByRole('menuitem', { name: 'Show in File Manager' }).click();
    await poll(() => hostCalls(page, 'plugin:opener|reveal_item_in_dir')).toEqual([{ path: `${tables}/Deep_ Pad copy.wav` }]);
    expect(await fileMenu(page).count()).toBe(0);
  });

  it('brings back the edits of a file from its draft, and throws an unsaved draft away once confirmed', async () => {
    const { page } = await open(addedBefore({ [`${tables}/Pad.wav`]: tableWav(2), [`${tables}/Saw.wav`]: tableWav(3, 0.5) }));
    await withStoredRoot(page);
    await page.evaluate(() => window.__panel.load('Growl', 4));

    await row(page, 'Pad').click();
    await poll(() => lastMessage(page)).toBe('Opened Pad.wav');
    expect(await row(page, 'Pad').getAttribute('aria-current')).toBe('true');
    // The imported table that was never saved waits under the folder as an unsaved draft.
    const growl = row(page, 'Growl');
    expect(await growl.getByText('unsaved').isVisible()).toBe(true);

    await page.evaluate(() => window.__panel.edit());
    await row(page, 'Pad').getByText('edited').waitFor();
    await row(page, 'Saw').click();
    await poll(() => lastMessage(page)).toBe('Opened Saw.wav');
    expect(await row(page, 'Pad').getByText('edited').isVisible()).toBe(true);
    expect(await table(page)).toMatchObject({ name: 'Saw', frames: 3, dirty: false });

    const reads = (await hostCalls(page, 'plugin:fs|read_file')).length;
    await row(page, 'Pad').click();
    await poll(() => lastMessage(page)).toBe('Opened Pad.wav');
    expect(await table(page)).toMatchObject({ name: 'Pad', frames: 2, dirty: true });
    expect((await hostCalls(page, 'plugin:fs|read_file')).length).toBe(reads);

    // Refused first, then confirmed: the question names the draft in quotes.
    await page.evaluate(() => (window.__host.pressed = 'Cancel'));
    await growl.hover();
    await growl.getByRole('button', { name: 'Discard draft' }).click();
    await poll(() => hostCalls(page, 'plugin:dialog|message')).toHaveLength(1);
    expect((await hostCalls(page, 'plugin:dialog|message'))[0]).toMatchObject({ message: 'Discard unsaved changes to “Growl”?' });
    expect(await growl.count()).toBe(1);
    await page.evaluate(() => (window.__host.pressed = 'Discard'));
    await growl.getByRole('button', { name: 'Discard draft' }).click();
    await growl.waitFor({ state: 'detached' });

    // A draft row brings its table back; the one it replaces is kept.
    await page.evaluate(() => window.__panel.load('Keys', 2));
    await page.evaluate(() => window.__panel.load('Bell', 2));
    await row(page, 'Keys').click();
    await poll(() => table(page)).toMatchObject({ name: 'Keys', frames: 2 });
    await row(page, 'Bell').getByText('unsaved').waitFor();
  });

  it('makes folders, shows one it cannot read, removes the root and hands a recording to the Sample dialog', async () => {
    const { page } = await open(addedBefore({ [`${tables}/take.wav`]: recordingWav() }, { folders: [`${tables}/Locked`] }));
    await withStoredRoot(page);
    const root = row(page, 'Tables');
    await root.click();
    expect(await root.getAttribute('aria-selected')).toBe('true');
    await root.click();
    expect(await root.getAttribute('aria-expanded')).toBe('true');

    await root.getByRole('button', { name: 'New folder' }).click();
    const field = tree(page).getByRole('textbox', { name: 'Folder name' });
    expect(await field.evaluate((e) => e === document.activeElement)).toBe(true);
    await field.fill('Basses');
    await field.press('Enter');
    await row(page, 'Basses').waitFor();
    expect(await hostCalls(page, 'plugin:fs|mkdir')).toEqual([{ path: `${tables}/Basses`, options: { recursive: true } }]);

    await page.evaluate(() => (window.__host.failing['plugin:fs|read_dir'] = 'Permission denied'));
    await row(page, 'Locked').click();
    const unreadable = row(page, 'Can’t read this folder');
    await unreadable.waitFor();
    expect(await unreadable.getAttribute('title')).toBe('Permission denied');
    await page.evaluate(() => delete window.__host.failing['plugin:fs|read_dir']);

    const before = await table(page);
    await row(page, 'take').click();
    await poll(() => page.evaluate(() => window.__panel.pending())).toEqual(['take']);
    expect(await table(page)).toEqual(before);
    expect(await messages(page)).toEqual([]);

    await root.hover();
    await root.getByRole('button', { name: 'Remove folder' }).click();
    await root.waitFor({ state: 'detached' });
    await page.getByText('Add a folder of wavetables to browse and save your tables.').waitFor();
    expect(await hostCalls(page, 'plugin:fs|rename')).toEqual([]);
  });

  it('keeps the drafts reachable without a folder, and gives a folder added again its drafts back', async () => {
    const { page, errors } = await open(
      addedBefore({ [`${tables}/Pad.wav`]: tableWav(2), [`${tables}/Saw.wav`]: tableWav(3) }, { chosenFolders: [tables] }),
    );
    await withStoredRoot(page);
    await row(page, 'Pad').click();
    await poll(() => lastMessage(page)).toBe('Opened Pad.wav');
    await page.evaluate(() => window.__panel.edit());
    const root = row(page, 'Tables');
    await root.hover();
    await root.getByRole('button', { name: 'Remove folder' }).click();
    await page.getByText('Add a folder of wavetables to browse and save your tables.').waitFor();
    expect(await tree(page).count()).toBe(0);

    // Two imports with no folder: the edited file and the first import wait as drafts below the button.
    await page.evaluate(() => window.__panel.load('Growl', 4));
    await page.evaluate(() => window.__panel.load('Keys', 2));
    await row(page, 'Growl').waitFor();
    expect(
      await tree(page)
        .getByRole('treeitem')
        .evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-label'))),
    ).toEqual(['Pad.wav', 'Growl']);
    expect(await row(page, 'Growl').getAttribute('aria-level')).toBe('1');
    expect(await tree(page).getByRole('textbox', { name: 'File name' }).count()).toBe(0);
    await row(page, 'Growl').press('Enter');
    await poll(() => table(page)).toMatchObject({ name: 'Growl', frames: 4 });
    await row(page, 'Keys').waitFor();

    // The same folder added again takes back its id: the edits belong to its file once more.
    await page.getByRole('button', { name: 'Add folder' }).last().click();
    await row(page, 'Tables').waitFor();
    await row(page, 'Pad').getByText('edited').waitFor();
    expect(await row(page, 'Pad.wav').count()).toBe(0);
    await row(page, 'Pad').click();
    await poll(() => table(page)).toMatchObject({ name: 'Pad', frames: 2, dirty: true, origin: { rootId: 'r1' } });
    expect(await page.evaluate(() => window.__panel.drafts().map((d) => d.name))).toEqual(['Keys', 'Growl']);
    expect(errors).toEqual([]);
  });

  it('is driven by the keyboard as a tree', async () => {
    const { page } = await open(
      addedBefore({ [`${tables}/Bass/Sub.wav`]: tableWav(2), [`${tables}/Pad.wav`]: tableWav(2) }, { folders: [`${tables}/Bass`] }),
    );
    await withStoredRoot(page);
    await page.evaluate(() => window.__panel.start('Untitled'));
    await row(page, 'Pad').waitFor();
    const focused = () =>
      page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim());

    await page.getByRole('button', { name: 'Hide library' }).focus();
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Tables');
    for (const [key, then] of [
      ['ArrowDown', 'Untitled'],
      ['ArrowDown', 'Bass'],
      ['ArrowRight', 'Bass'],
      ['ArrowRight', 'Sub'],
      ['ArrowLeft', 'Bass'],
      ['ArrowLeft', 'Bass'],
      ['End', 'Pad'],
      ['Home', 'Tables'],
    ]) {
      await page.keyboard.press(key);
      await poll(focused, `the focused row after ${key}`).toBe(then);
    }
    expect(await row(page, 'Bass').getAttribute('aria-expanded')).toBe('false');

    // The tree is one stop of the Tab key; the focused row's own buttons follow it.
    await page.keyboard.press('End');
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('File actions');
    await page.keyboard.press('Shift+Tab');
    expect(await focused()).toBe('Pad');

    await page.keyboard.press('Shift+F10');
    await fileMenu(page).waitFor();
    await poll(focused).toBe('Duplicate');
    await page.keyboard.press('ArrowDown');
    expect(await focused()).toBe('Rename');
    await page.keyboard.press('Escape');
    await fileMenu(page).waitFor({ state: 'detached' });
    await poll(focused).toBe('Pad');

    await page.keyboard.press('Enter');
    await poll(() => lastMessage(page)).toBe('Opened Pad.wav');
    expect(await table(page)).toMatchObject({ name: 'Pad', origin: { path: `${tables}/Pad.wav` } });
  });

  it('keeps the focus in the tree when the row it is on gives way to the folder’s listing', async () => {
    const { page } = await open(
      addedBefore({ [`${tables}/Bass/Sub.wav`]: tableWav(2) }, { folders: [`${tables}/Bass`], slow: { 'plugin:fs|read_dir': 400 } }),
    );
    await withStoredRoot(page);
    await row(page, 'Bass').focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);
    expect(await focused()).toBe('Loading…');
    await poll(focused).toBe('Sub');
    await page.keyboard.press('ArrowLeft');
    expect(await focused()).toBe('Bass');
  });
});

describe('the browser library', () => {
  it('saves into the browser, opens the file again, and offers no reveal and no removal', async () => {
    const { page, errors } = await open();
    await page.evaluate(() => window.__panel.start('Untitled'));
    const root = row(page, 'Browser library');
    expect(await root.getAttribute('title')).toBe('Stored in this browser');
    expect(await page.getByRole('button', { name: 'Add folder' }).count()).toBe(0);

    await root.hover();
    expect(await root.getByRole('button', { name: 'Remove folder' }).count()).toBe(0);
    await root.getByRole('button', { name: 'Save here' }).click();
    await poll(() => lastMessage(page)).toBe('Saved Untitled.wav');

    await row(page, 'Untitled').click({ button: 'right' });
    expect(await fileMenu(page).getByRole('menuitem').allTextContents()).toEqual(['Duplicate', 'Rename']);
    await fileMenu(page).getByRole('menuitem', { name: 'Duplicate' }).click();
    await row(page, 'Untitled copy').click();
    await poll(() => lastMessage(page)).toBe('Opened Untitled copy.wav');
    expect(await table(page)).toMatchObject({ name: 'Untitled copy', origin: { rootId: 'browser', path: 'Untitled copy.wav' } });
    expect(errors).toEqual([]);
  });
});
