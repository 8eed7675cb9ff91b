// The library in Chromium: the plain browser's own library folder, and the desktop shell's host services.
import { afterEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { newContext, useBrowserSite } from './harness';
import type * as LibraryFiles from '../../src/lib/library/libraryFiles';
import type { LibraryStore } from '../../src/lib/library/libraryStore.svelte';

interface TableState {
  name: string;
  origin: { rootId: string; path: string } | null;
  dirty: boolean;
  shape: number[];
  firstSamples: number[];
}

interface LibraryTest {
  store: LibraryStore;
  files: typeof LibraryFiles;
  table(): TableState;
  drafts(): { id: number; name: string; origin: { rootId: string; path: string } | null }[];
  load(name: string, count: number, rows?: number): void;
  edit(): void;
}

declare global {
  interface Window {
    __library: LibraryTest;
    hostCalls: [string, unknown][];
  }
}

const env = useBrowserSite();
let context: BrowserContext | undefined;

afterEach(async () => {
  await context?.close();
  context = undefined;
});

async function openPage(page: Page): Promise<Page> {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.url}tests/pages/library.html`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  expect(errors).toEqual([]);
  return page;
}

async function newPage(init?: string): Promise<Page> {
  context ??= await newContext(env.browser);
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  return openPage(page);
}

const listing = (page: Page, key: string) => page.evaluate((k) => window.__library.store.children[k]?.map((e) => e.name) ?? null, key);

describe('the browser library', () => {
  it('saves into the browser’s own folder, lists the file, and opens it again in a later run', async () => {
    const page = await newPage();
    expect(await page.evaluate(() => window.__library.store.roots)).toEqual([
      { id: 'browser', name: 'Browser library', kind: 'browser', path: '' },
    ]);
    const saved = await page.evaluate(async () => {
      const lib = window.__library;
      lib.load('Grid', 4, 2);
      const first = await lib.files.saveCurrentTable();
      lib.load('Grid', 2);
      const second = await lib.files.saveIntoFolder();
      lib.edit();
      await lib.files.openLibraryFile('browser', { name: 'Grid.wav', path: 'Grid.wav', dir: false });
      const copy = await lib.store.duplicate({ rootId: 'browser', path: 'Grid.wav' });
      return { first, second, copy, table: lib.table(), drafts: lib.drafts() };
    });
    expect(saved).toMatchObject({ first: 'Saved Grid.wav', second: 'Saved Grid 2.wav', copy: 'Grid copy.wav' });
    expect(saved.table).toMatchObject({ name: 'Grid', origin: { rootId: 'browser', path: 'Grid.wav' }, dirty: false });
    expect(saved.drafts).toEqual([{ id: 1, name: 'Grid', origin: { rootId: 'browser', path: 'Grid 2.wav' } }]);
    expect(await listing(page, 'browser:')).toEqual(['Grid 2.wav', 'Grid copy.wav', 'Grid.wav']);

    const later = await openPage(page);
    const reopened = await later.evaluate(async () => {
      const lib = window.__library;
      await lib.files.openLibraryFile('browser', { name: 'Grid.wav', path: 'Grid.wav', dir: false });
      return lib.table();
    });
    expect(reopened).toEqual({
      name: 'Grid',
      origin: { rootId: 'browser', path: 'Grid.wav' },
      dirty: false,
      shape: [2, 2, 1, 64],
      firstSamples: [0, 0.1, 0.2, 0.3].map(Math.fround),
    });
  });
});

describe('the desktop shell', () => {
  const host = (answers: string) => `
    window.hostCalls = [];
    window.__LUMATROPE_HOST__ = {
      invoke: async (cmd, args) => {
        window.hostCalls.push([cmd, args]);
        const answers = ${answers};
        if (!(cmd in answers)) throw 'not allowed: ' + cmd;
        return answers[cmd];
      },
      listen: async () => () => {},
    };`;

  it('adds a folder through the host’s folder dialog, keeps it for the next run, and shows a file', async () => {
    const page = await newPage(
      host(`{
        'plugin:dialog|open': '/home/me/Tables/',
        'plugin:fs|read_dir': [{ name: 'Pad.wav', isDirectory: false }, { name: 'notes.txt', isDirectory: false }, { name: 'Bass', isDirectory: true }],
        'plugin:opener|reveal_item_in_dir': null,
      }`),
    );
    expect(await page.evaluate(() => window.__library.store.roots)).toEqual([]);
    const root = await page.evaluate(async () => {
      const root = await window.__library.store.addFolder();
      await window.__library.files.revealInFileManager({ rootId: root!.id, path: '/home/me/Tables/Pad.wav' });
      return root;
    });
    expect(root).toMatchObject({ name: 'Tables', kind: 'folder', path: '/home/me/Tables/' });
    expect(await page.evaluate(() => window.hostCalls)).toEqual([
      ['plugin:dialog|open', { options: { directory: true, recursive: true, title: 'Add a wavetable folder' } }],
      ['plugin:fs|read_dir', { path: '/home/me/Tables/' }],
      ['plugin:opener|reveal_item_in_dir', { path: '/home/me/Tables/Pad.wav' }],
    ]);
    expect(await listing(page, `${root!.id}:/home/me/Tables/`)).toEqual(['Bass', 'Pad.wav']);

    const later = await openPage(page);
    expect(await later.evaluate(() => window.__library.store.roots)).toEqual([root]);
  });
});
