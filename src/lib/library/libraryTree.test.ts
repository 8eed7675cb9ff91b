import { describe, expect, it } from 'vitest';
import type { LibraryLocation } from '../document/libraryLocation';
import type { DocumentSnapshot } from '../document/tableDoc';
import type { LibraryEntry } from '../platform/libraryListing';
import type { Draft } from './drafts.svelte';
import {
  draftsWithoutRow,
  isTreeItem,
  libraryTreeRows,
  rowIndentPx,
  treeMove,
  treePositions,
  type TreeRow,
  type TreeSource,
} from './libraryTree';
import type { LibraryRoot } from './libraryStore.svelte';

const tables: LibraryRoot = { id: 'u1', name: 'Tables', kind: 'folder', path: '/t' };
const device: LibraryRoot = { id: 'device', name: 'On My iPad', kind: 'folder', path: '/d' };
const browser: LibraryRoot = { id: 'browser', name: 'Browser library', kind: 'browser', path: '' };

const file = (path: string): LibraryEntry => ({ name: path.slice(path.lastIndexOf('/') + 1), path, dir: false });
const dir = (path: string): LibraryEntry => ({ ...file(path), dir: true });
const draft = (id: number, name: string, origin?: LibraryLocation): Draft => ({ id, state: { name, origin } as DocumentSnapshot });

function source(over: Partial<TreeSource> = {}): TreeSource {
  return {
    roots: [tables],
    children: { 'u1:/t': [dir('/t/Bass'), file('/t/Pad.wav')], 'u1:/t/Bass': [file('/t/Bass/Sub.wt')] },
    expanded: { 'u1:/t': true },
    loading: {},
    errors: {},
    selectedFolder: null,
    key: (rootId, path) => `${rootId}:${path}`,
    defaultFolder: { rootId: 'u1', path: '/t' },
    origin: undefined,
    dirty: false,
    unsaved: [],
    hasDraft: () => false,
    newFolderKey: null,
    renaming: null,
    deviceRootId: 'device',
    ...over,
  };
}

/** Each row as "<indent>kind name", the way the panel would draw it. */
const drawn = (rows: TreeRow[]) =>
  rows.map((r) => {
    const name =
      r.kind === 'root'
        ? r.root.name
        : r.kind === 'folder' || r.kind === 'file'
          ? r.entry.name
          : r.kind === 'draft'
            ? r.draft.state.name
            : r.kind === 'error'
              ? r.message
              : '';
    return `${'  '.repeat(r.depth)}${r.kind}${name ? ` ${name}` : ''}`;
  });

describe('the library tree', () => {
  it.each<[string, Partial<TreeSource>, string[]]>([
    [
      'an open root with the current table, a closed folder and a file',
      {},
      ['root Tables', '  current', '  folder Bass', '  file Pad.wav'],
    ],
    [
      'an open sub-folder at the next depth',
      { expanded: { 'u1:/t': true, 'u1:/t/Bass': true } },
      ['root Tables', '  current', '  folder Bass', '    file Sub.wt', '  file Pad.wav'],
    ],
    [
      'the unsaved rows under the default folder even while it is closed',
      { expanded: {}, unsaved: [draft(1, 'Growl'), draft(3, 'Untitled')] },
      ['root Tables', '  current', '  draft Growl', '  draft Untitled'],
    ],
    [
      'no current-table row once the table has an origin',
      { origin: { rootId: 'u1', path: '/t/Pad.wav' }, expanded: {} },
      ['root Tables'],
    ],
    [
      'the unsaved rows under the first folder root, not under the browser root before it',
      { roots: [browser, tables], defaultFolder: { rootId: 'u1', path: '/t' }, expanded: {} },
      ['root Browser library', 'root Tables', '  current'],
    ],
    [
      'the new-folder field first in its folder, then the listing',
      { origin: { rootId: 'u1', path: '/t/Pad.wav' }, newFolderKey: 'u1:/t' },
      ['root Tables', '  newFolder', '  folder Bass', '  file Pad.wav'],
    ],
    [
      'a first listing still running',
      { children: {}, loading: { 'u1:/t': true }, origin: { rootId: 'u1', path: '/x' } },
      ['root Tables', '  loading'],
    ],
    [
      'no loading row when a listing runs again over an earlier one',
      { loading: { 'u1:/t': true }, origin: { rootId: 'u1', path: '/x' } },
      ['root Tables', '  folder Bass', '  file Pad.wav'],
    ],
    [
      'a folder that could not be read',
      { children: { 'u1:/t': [] }, errors: { 'u1:/t': 'Permission denied' }, origin: { rootId: 'u1', path: '/x' } },
      ['root Tables', '  error Permission denied'],
    ],
    [
      'with no roots, only the drafts, at depth 0 and with no current-table row',
      {
        roots: [],
        children: {},
        defaultFolder: null,
        unsaved: [draft(1, 'Growl'), draft(2, 'Pad', { rootId: 'gone', path: '/g/Pad.wav' })],
      },
      ['draft Growl', 'draft Pad'],
    ],
    ['with no roots and no drafts, no rows', { roots: [], children: {}, defaultFolder: null }, []],
  ])('%s', (_, over, rows) => {
    expect(drawn(libraryTreeRows(source(over)))).toEqual(rows);
  });

  it('gives a row to the drafts of never-saved tables and of files whose root is gone', () => {
    const list = [
      draft(1, 'Growl'),
      draft(2, 'Pad', { rootId: 'u1', path: '/t/Pad.wav' }),
      draft(3, 'Keys', { rootId: 'removed', path: '/r/Keys.wav' }),
    ];
    expect(draftsWithoutRow(list, [tables]).map((d) => d.id)).toEqual([1, 3]);
    expect(draftsWithoutRow(list, []).map((d) => d.id)).toEqual([1, 2, 3]);
  });

  it('marks the open file, its edits, a file with a draft, the file being renamed and the selected folder', () => {
    const rows = libraryTreeRows(
      source({
        children: { 'u1:/t': [dir('/t/Bass'), file('/t/Keys.wav'), file('/t/Pad.wav'), file('/t/Saw.wav')] },
        origin: { rootId: 'u1', path: '/t/Pad.wav' },
        dirty: true,
        hasDraft: (l) => l.path === '/t/Saw.wav',
        renaming: { rootId: 'u1', path: '/t/Keys.wav' },
        selectedFolder: { rootId: 'u1', path: '/t/Bass' },
      }),
    );
    const marks = rows.map((r) =>
      r.kind === 'file'
        ? [r.entry.name, r.open, r.edited, r.renaming]
        : r.kind === 'folder' || r.kind === 'root'
          ? [r.folder.path, r.selected]
          : [r.kind],
    );
    expect(marks).toEqual([
      ['/t', false],
      ['/t/Bass', true],
      ['Keys.wav', false, false, true],
      ['Pad.wav', true, true, false],
      ['Saw.wav', false, true, false],
    ]);
  });

  it('offers removal only for folders the user added', () => {
    const rows = libraryTreeRows(source({ roots: [device, browser, tables], expanded: {}, defaultFolder: null }));
    expect(rows.map((r) => r.kind === 'root' && [r.root.name, r.removable])).toEqual([
      ['On My iPad', false],
      ['Browser library', false],
      ['Tables', true],
    ]);
  });

  it('indents 6 px and 14 px per level', () => {
    expect([0, 1, 3].map(rowIndentPx)).toEqual([6, 20, 48]);
  });
});

describe('the tree’s keys', () => {
  // Tables (open) › current, Bass (open) › Sub.wt, Pad.wav; then Other (closed).
  const other: LibraryRoot = { id: 'u2', name: 'Other', kind: 'folder', path: '/o' };
  const items = libraryTreeRows(
    source({ roots: [tables, other], expanded: { 'u1:/t': true, 'u1:/t/Bass': true, 'u2:/o': false }, newFolderKey: 'u1:/t' }),
  ).filter(isTreeItem);
  const at = (name: string) =>
    items.findIndex(
      (r) => (r.kind === 'root' ? r.root.name : r.kind === 'folder' || r.kind === 'file' ? r.entry.name : r.kind) === name,
    );

  it('leaves the new-folder field out of the arrow keys’ path', () => {
    expect(items.map((r) => r.kind)).toEqual(['root', 'current', 'folder', 'file', 'file', 'root']);
  });

  it.each<[string, string, string, ReturnType<typeof treeMove>]>([
    ['Down to the next row', 'Tables', 'ArrowDown', { focus: 1 }],
    ['Down on the last row stays', 'Other', 'ArrowDown', null],
    ['Up to the row before', 'Bass', 'ArrowUp', { focus: 1 }],
    ['Up on the first row stays', 'Tables', 'ArrowUp', null],
    ['Home to the first row', 'Pad.wav', 'Home', { focus: 0 }],
    ['End to the last row', 'Tables', 'End', { focus: 5 }],
    ['Right into an open folder', 'Bass', 'ArrowRight', { focus: 3 }],
    ['Right opens a closed root', 'Other', 'ArrowRight', { open: 5 }],
    ['Right on a file does nothing', 'Pad.wav', 'ArrowRight', null],
    ['Left closes an open folder', 'Bass', 'ArrowLeft', { close: 2 }],
    ['Left from a file goes up to its folder', 'Sub.wt', 'ArrowLeft', { focus: 2 }],
    ['Left from the current table goes up to its root', 'current', 'ArrowLeft', { focus: 0 }],
    ['Left on a closed root does nothing', 'Other', 'ArrowLeft', null],
    ['Enter acts on the row', 'Pad.wav', 'Enter', { activate: 4 }],
    ['other keys are not the tree’s', 'Pad.wav', 'a', null],
  ])('%s', (_, row, key, move) => {
    expect(treeMove(items, at(row), key)).toEqual(move);
  });

  it('numbers each row among those under the same parent', () => {
    expect(treePositions(items).map((p) => `${p.posinset}/${p.setsize}`)).toEqual(['1/2', '1/3', '2/3', '1/1', '3/3', '2/2']);
  });
});
