// The library in the real workspace, as a person meets it: the plain browser's own library, and the desktop
// program (a fake bridge whose folders live in memory) with its folder dialog, file menu, drafts and keyboard.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { clmChunk, floatWav } from '../../src/lib/importing/testFiles';
import { fakeDesktopScript, type FakeDesktop } from './fakeDesktop';
import { poll, statusShown, useWorkspace } from './harness';

const workspace = useWorkspace();

const tables = '/home/me/Tables';
const base64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');
/** A table file of `count` frames of 2048 samples, each frame a ramp at its own level. */
const tableWav = (count: number) =>
  base64(
    floatWav(
      Array.from({ length: 2048 * count }, (_, i) => (i % 2048) / 4096 + Math.floor(i / 2048) / 10),
      [clmChunk(2048)],
    ),
  );

const open = (options: { desktop?: FakeDesktop; viewport?: { width: number; height: number } } = {}) =>
  workspace.open({ viewport: options.viewport, init: options.desktop ? [fakeDesktopScript(options.desktop)] : [] });

const tableArea = (page: Page) => page.getByRole('region', { name: 'Table' });
const library = (page: Page) => page.getByRole('region', { name: 'Library' });
const tree = (page: Page) => page.getByRole('tree', { name: 'Wavetable library' });
const row = (page: Page, name: string) => tree(page).getByRole('treeitem', { name, exact: true });
const fileMenu = (page: Page) => page.getByRole('menu');
/** Waits for the toast to say `text`. */
const toast = (page: Page, text: string) => statusShown(page, text, { exact: true });
// The start table's classic morph overshoots full scale, so a save of it says what the WAV clamped.
const startClipped = '; 4124 samples above full scale were clipped';
const shape = (page: Page) =>
  tableArea(page)
    .getByTitle(/^\d+ frames of \d+ samples$/)
    .textContent();
const tableName = (page: Page) => page.getByRole('textbox', { name: 'Table name' });
const hostCalls = (page: Page, cmd: string) =>
  page.evaluate((c) => window.__host.calls.filter(([name]) => name === c).map(([, args]) => args), cmd);
const fileBytes = (page: Page, path: string) => page.evaluate((p) => window.__host.files[p], path);

describe('the library in the plain browser', () => {
  it('saves the untitled table into the browser library and shows it as the open file', async () => {
    const { page, errors } = await open();
    const root = row(page, 'Browser library');
    expect(await root.getAttribute('aria-expanded')).toBe('true');
    expect(await library(page).getByRole('button', { name: 'Add folder' }).count()).toBe(0);

    await row(page, 'Untitled').getByRole('button', { name: 'Save here' }).click();
    await toast(page, `Saved Untitled.wav${startClipped}`);
    await poll(() => row(page, 'Untitled').getAttribute('aria-current')).toBe('true');
    expect(await page.getByRole('button', { name: 'Save', exact: true }).getAttribute('title')).toBe('Save to Untitled.wav (⌘S)');

    // A file opened from the browser library replaces the table; the saved one needs no draft.
    await row(page, 'Untitled').click({ button: 'right' });
    expect(await fileMenu(page).getByRole('menuitem').allTextContents()).toEqual(['Duplicate', 'Rename']);
    await fileMenu(page).getByRole('menuitem', { name: 'Duplicate' }).click();
    await toast(page, 'Duplicated as Untitled copy.wav');
    await row(page, 'Untitled copy').click();
    await toast(page, 'Opened Untitled copy.wav');
    expect(await tableName(page).inputValue()).toBe('Untitled copy');
    expect(await shape(page)).toBe('64 frames');
    expect(errors).toEqual([]);
  });

  it('opens 220 px wide, widens to 420 at most as its edge is dragged, and resets on double-click', async () => {
    const { page } = await open();
    const width = async () => (await library(page).boundingBox())!.width;
    expect(await width()).toBeCloseTo(220, 0);
    const edge = page.getByRole('separator', { name: 'Library width' });
    const box = (await edge.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, 300);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 300, 300, { steps: 4 });
    await page.mouse.up();
    expect(await width()).toBeCloseTo(420, 0);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('lumatrope.layout')!).libWidth)).toBe(420);
    // Above the middle, where the centre's own splitter crosses it.
    await edge.dblclick({ position: { x: 3, y: 100 } });
    expect(await width()).toBeCloseTo(220, 0);
  });
});

describe('the library in the desktop program', () => {
  it('adds a folder, saves the untitled table, and opens it again identical', async () => {
    const { page, errors } = await open({
      desktop: { folders: [tables], files: { [`${tables}/Pad.wav`]: tableWav(3) }, chosenFolders: [tables] },
    });
    await library(page).getByText('Add a folder of wavetables to browse and save your tables.').waitFor();
    await library(page).getByRole('button', { name: 'Add folder' }).last().click();
    await row(page, 'Tables').waitFor();
    expect(await row(page, 'Untitled').getByText('unsaved').isVisible()).toBe(true);

    await row(page, 'Untitled').getByRole('textbox', { name: 'File name' }).press('Enter');
    await toast(page, `Saved Untitled.wav${startClipped}`);
    await poll(() => row(page, 'Untitled').getAttribute('aria-current')).toBe('true');
    const saved = await fileBytes(page, `${tables}/Untitled.wav`);

    await row(page, 'Pad').click();
    await toast(page, 'Opened Pad.wav');
    expect(await shape(page)).toBe('3 frames');
    // The saved table had no edits, so it comes back from the file itself, and saving it again writes the same bytes.
    await row(page, 'Untitled').click();
    await toast(page, 'Opened Untitled.wav');
    expect(await shape(page)).toBe('64 frames');
    await page.keyboard.press('Control+s');
    // Read back from the clamped file, it lies within full scale now.
    await toast(page, 'Saved Untitled');
    expect(await fileBytes(page, `${tables}/Untitled.wav`)).toBe(saved);
    expect((await hostCalls(page, 'plugin:fs|write_file')).length).toBe(2);
    expect(errors).toEqual([]);
  });

  it('opens the file menu at the pointer, renames, duplicates and reveals, and closes the menu on Escape and outside', async () => {
    const { page } = await open({
      desktop: { folders: [tables], files: { [`${tables}/Pad.wav`]: tableWav(2) }, chosenFolders: [tables] },
    });
    await library(page).getByRole('button', { name: 'Add folder' }).first().click();
    const pad = row(page, 'Pad');
    const box = (await pad.boundingBox())!;
    await page.mouse.click(box.x + 40, box.y + 12, { button: 'right' });
    const at = (await fileMenu(page).boundingBox())!;
    expect([at.x, at.y]).toEqual([box.x + 40, box.y + 12]);
    expect(await fileMenu(page).getByRole('menuitem').allTextContents()).toEqual(['Duplicate', 'Rename', 'Show in File Manager']);
    expect(await tableName(page).inputValue()).toBe('Untitled');
    await page.keyboard.press('Escape');
    await fileMenu(page).waitFor({ state: 'detached' });

    await pad.hover();
    await pad.getByRole('button', { name: 'File actions' }).click();
    await page.getByRole('region', { name: 'Table' }).click({ position: { x: 300, y: 200 } });
    await fileMenu(page).waitFor({ state: 'detached' });

    await pad.click({ button: 'right' });
    await fileMenu(page).getByRole('menuitem', { name: 'Rename' }).click();
    const field = tree(page).getByRole('textbox', { name: 'New name' });
    await field.fill('Warm pad');
    await field.press('Escape');
    await pad.waitFor();
    await pad.click({ button: 'right' });
    await fileMenu(page).getByRole('menuitem', { name: 'Rename' }).click();
    await field.fill('Warm pad');
    await field.press('Enter');
    await row(page, 'Warm pad').waitFor();
    expect(await hostCalls(page, 'plugin:fs|rename')).toEqual([{ oldPath: `${tables}/Pad.wav`, newPath: `${tables}/Warm pad.wav` }]);

    await row(page, 'Warm pad').click({ button: 'right' });
    await fileMenu(page).getByRole('menuitem', { name: 'Duplicate' }).click();
    await toast(page, 'Duplicated as Warm pad copy.wav');
    await row(page, 'Warm pad copy').click({ button: 'right' });
    await fileMenu(page).getByRole('menuitem', { name: 'Show in File Manager' }).click();
    await poll(() => hostCalls(page, 'plugin:opener|reveal_item_in_dir')).toEqual([{ path: `${tables}/Warm pad copy.wav` }]);
  });

  it('keeps unsaved edits as drafts: a file’s come back when it is opened, a new table’s is discarded once confirmed', async () => {
    const files = { [`${tables}/Pad.wav`]: tableWav(2), [`${tables}/Saw.wav`]: tableWav(3) };
    const { page } = await open({ desktop: { folders: [tables], files, chosenFolders: [tables], pressed: 'Cancel' } });
    await library(page).getByRole('button', { name: 'Add folder' }).first().click();
    await tableName(page).fill('Growl');

    await row(page, 'Pad').click();
    await toast(page, 'Opened Pad.wav');
    const growl = row(page, 'Growl');
    expect(await growl.getByText('unsaved').isVisible()).toBe(true);
    await page.getByRole('button', { name: 'Duplicate frame' }).click();
    expect(await shape(page)).toBe('3 frames');
    await row(page, 'Pad').getByText('edited').waitFor();

    await row(page, 'Saw').click();
    await toast(page, 'Opened Saw.wav');
    expect(await row(page, 'Pad').getByText('edited').isVisible()).toBe(true);
    const reads = (await hostCalls(page, 'plugin:fs|read_file')).length;
    await row(page, 'Pad').click();
    await toast(page, 'Opened Pad.wav');
    expect(await shape(page)).toBe('3 frames');
    expect((await hostCalls(page, 'plugin:fs|read_file')).length).toBe(reads);
    expect(await page.getByRole('button', { name: 'Undo' }).isEnabled()).toBe(true);

    await growl.hover();
    await growl.getByRole('button', { name: 'Discard draft' }).click();
    await poll(() => hostCalls(page, 'plugin:dialog|message')).toHaveLength(1);
    expect(await growl.count()).toBe(1);
    await page.evaluate(() => (window.__host.pressed = 'Discard'));
    await growl.getByRole('button', { name: 'Discard draft' }).click();
    await growl.waitFor({ state: 'detached' });
    expect((await hostCalls(page, 'plugin:dialog|message')).map((a) => a.message)).toEqual([
      'Discard unsaved changes to “Growl”?',
      'Discard unsaved changes to “Growl”?',
    ]);
  });

  it('is reached and driven by the keyboard, hides to its rail, and is a tab of the narrow layout', async () => {
    const desktop = { folders: [tables], files: { [`${tables}/Pad.wav`]: tableWav(2) }, chosenFolders: [tables] };
    const { page } = await open({ desktop });
    await library(page).getByRole('button', { name: 'Add folder' }).first().click();
    await row(page, 'Pad').waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));

    await library(page).getByRole('button', { name: 'Hide library' }).focus();
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Tables');
    await page.keyboard.press('End');
    expect(await focused()).toBe('Pad');
    await page.keyboard.press('Enter');
    await toast(page, 'Opened Pad.wav');
    expect(await tableName(page).inputValue()).toBe('Pad');

    await library(page).getByRole('button', { name: 'Hide library' }).click();
    const rail = page.getByRole('button', { name: 'Show the library' });
    await rail.waitFor();
    expect(await library(page).count()).toBe(0);
    await rail.click();
    // The tree comes back as it was: the same folder open, the same file open.
    await poll(() => row(page, 'Pad').getAttribute('aria-current')).toBe('true');

    await page.setViewportSize({ width: 700, height: 1000 });
    await page.getByRole('tab', { name: 'Library' }).click();
    expect(await library(page).getByRole('button', { name: 'Hide library' }).count()).toBe(0);
    expect(await row(page, 'Pad').getAttribute('aria-current')).toBe('true');
  });
});
