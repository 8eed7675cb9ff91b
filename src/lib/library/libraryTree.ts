// The Library panel's tree as one flat list of rows, and the tree's arrow-key moves over it.
//
// The rows are laid out flat (each with its level), as an ARIA tree may be: the panel draws them in order,
// and the keyboard moves through them by index.
import { sameLocation, type LibraryLocation } from '../document/libraryLocation';
import type { LibraryEntry } from '../platform/libraryListing';
import type { Draft } from './drafts.svelte';
import type { LibraryRoot } from './libraryStore.svelte';

/** Left padding of a row: 6 px plus 14 px per level below the roots. */
export const rowIndentPx = (depth: number): number => 6 + 14 * depth;

interface RowBase {
  /** Unique among the rows of one tree, and the same for the same thing from one listing to the next. */
  id: string;
  /** 0 for a root, 1 for a root's contents, one more for each folder level. */
  depth: number;
  /** The id of the root or folder row it sits under; none for a root. */
  parent?: string;
}

export interface FolderRowFields {
  root: LibraryRoot;
  /** The folder as a save target: the root's id and the folder's own path. */
  folder: LibraryLocation;
  key: string;
  expanded: boolean;
  selected: boolean;
}

export type TreeRow =
  | (RowBase & { kind: 'root'; removable: boolean } & FolderRowFields)
  | (RowBase & { kind: 'folder'; entry: LibraryEntry } & FolderRowFields)
  | (RowBase & {
      kind: 'file';
      root: LibraryRoot;
      entry: LibraryEntry;
      location: LibraryLocation;
      /** The current table came from this file or was last saved to it. */
      open: boolean;
      edited: boolean;
      renaming: boolean;
    })
  /** The current table while it has no origin, shown where it would be saved. */
  | (RowBase & { kind: 'current'; folder: LibraryLocation })
  | (RowBase & { kind: 'draft'; draft: Draft })
  | (RowBase & { kind: 'newFolder'; folder: LibraryLocation; key: string })
  | (RowBase & { kind: 'loading' })
  | (RowBase & { kind: 'error'; message: string });

export type TreeRowKind = TreeRow['kind'];

/** What the tree is drawn from: the library store's state, the document's and the panel's own. */
export interface TreeSource {
  roots: readonly LibraryRoot[];
  children: Readonly<Record<string, readonly LibraryEntry[]>>;
  expanded: Readonly<Record<string, boolean>>;
  loading: Readonly<Record<string, boolean>>;
  errors: Readonly<Record<string, string>>;
  selectedFolder: LibraryLocation | null;
  key(rootId: string, path: string): string;
  /** Where the unsaved rows are shown. */
  defaultFolder: LibraryLocation | null;
  origin: LibraryLocation | undefined;
  dirty: boolean;
  /** The drafts no file row shows, oldest first (`draftsWithoutRow`). */
  unsaved: readonly Draft[];
  hasDraft(location: LibraryLocation): boolean;
  /** The folder key showing the new-folder field, or none. */
  newFolderKey: string | null;
  /** The file whose row shows the rename field, or none. */
  renaming: LibraryLocation | null;
  /** The device root stays: it is the device's own library folder, not one the user added. */
  deviceRootId: string;
}

/**
 * The drafts that no file row can bring back: those of tables never saved, and those of files whose root
 * was removed (until that folder is added again).
 */
export const draftsWithoutRow = (list: readonly Draft[], roots: readonly LibraryRoot[]): Draft[] =>
  list.filter((d) => !d.state.origin || !roots.some((r) => r.id === d.state.origin?.rootId));

export function libraryTreeRows(source: TreeSource): TreeRow[] {
  const rows: TreeRow[] = [];

  // Without a root there is nowhere to show the current table, but the drafts must stay reachable.
  if (source.roots.length === 0) {
    for (const draft of source.unsaved) rows.push({ kind: 'draft', id: `draft:${draft.id}`, depth: 0, draft });
    return rows;
  }

  function folderFields(root: LibraryRoot, path: string): FolderRowFields {
    const key = source.key(root.id, path);
    const folder = { rootId: root.id, path };
    return { root, folder, key, expanded: source.expanded[key] === true, selected: sameLocation(source.selectedFolder, folder) };
  }

  function contents(root: LibraryRoot, fields: FolderRowFields, depth: number, parent: string): void {
    const { folder, key } = fields;
    if (sameLocation(folder, source.defaultFolder)) {
      if (!source.origin) rows.push({ kind: 'current', id: 'current', depth, parent, folder });
      for (const draft of source.unsaved) rows.push({ kind: 'draft', id: `draft:${draft.id}`, depth, parent, draft });
    }
    if (!fields.expanded) return;
    if (source.newFolderKey === key) rows.push({ kind: 'newFolder', id: `new:${key}`, depth, parent, folder, key });
    const listed = source.children[key];
    if (source.loading[key] && !listed) rows.push({ kind: 'loading', id: `loading:${key}`, depth, parent });
    const error = source.errors[key];
    if (error !== undefined) rows.push({ kind: 'error', id: `error:${key}`, depth, parent, message: error });
    for (const entry of listed ?? []) {
      if (entry.dir) {
        const sub = folderFields(root, entry.path);
        const id = `folder:${sub.key}`;
        rows.push({ kind: 'folder', id, depth, parent, entry, ...sub });
        contents(root, sub, depth + 1, id);
      } else {
        const location = { rootId: root.id, path: entry.path };
        const open = sameLocation(location, source.origin);
        rows.push({
          kind: 'file',
          id: `file:${source.key(root.id, entry.path)}`,
          depth,
          parent,
          root,
          entry,
          location,
          open,
          edited: (open && source.dirty) || source.hasDraft(location),
          renaming: sameLocation(location, source.renaming),
        });
      }
    }
  }

  for (const root of source.roots) {
    const fields = folderFields(root, root.path);
    const id = `root:${fields.key}`;
    rows.push({ kind: 'root', id, depth: 0, removable: root.kind === 'folder' && root.id !== source.deviceRootId, ...fields });
    contents(root, fields, 1, id);
  }
  return rows;
}

/** Rows the arrow keys stop at: all but the new-folder field, which closes when the focus leaves it. */
export const isTreeItem = (row: TreeRow): boolean => row.kind !== 'newFolder';

/** What a key pressed on a tree row asks for, as the tree pattern of the WAI-ARIA practices gives it. */
export type TreeMove =
  | { focus: number }
  | { open: number }
  | { close: number }
  /** Enter: what a click on the row does. */
  | { activate: number };

const expandable = (row: TreeRow): row is Extract<TreeRow, { kind: 'root' | 'folder' }> =>
  row.kind === 'root' || row.kind === 'folder';

/**
 * The move for `key` on the row at `index` of `rows` (the tree items only, in order); none for a key the tree
 * leaves alone. Right opens a closed folder and steps into an open one; Left closes an open folder and
 * otherwise goes up to the row it sits under.
 */
export function treeMove(rows: readonly TreeRow[], index: number, key: string): TreeMove | null {
  const row = rows[index];
  if (!row) return null;
  switch (key) {
    case 'ArrowDown':
      return index + 1 < rows.length ? { focus: index + 1 } : null;
    case 'ArrowUp':
      return index > 0 ? { focus: index - 1 } : null;
    case 'Home':
      return { focus: 0 };
    case 'End':
      return { focus: rows.length - 1 };
    case 'ArrowRight':
      if (!expandable(row)) return null;
      if (!row.expanded) return { open: index };
      return rows[index + 1]?.parent === row.id ? { focus: index + 1 } : null;
    case 'ArrowLeft': {
      if (expandable(row) && row.expanded) return { close: index };
      const up = rows.findIndex((r) => r.id === row.parent);
      return up >= 0 ? { focus: up } : null;
    }
    case 'Enter':
      return { activate: index };
    default:
      return null;
  }
}

/** The ARIA position of each row among the rows under the same parent: 1-based, with the group's size. */
export function treePositions(rows: readonly TreeRow[]): { posinset: number; setsize: number }[] {
  const sizes = new Map<string, number>();
  const at = rows.map((row) => {
    const group = row.parent ?? '';
    const n = (sizes.get(group) ?? 0) + 1;
    sizes.set(group, n);
    return n;
  });
  return rows.map((row, i) => ({ posinset: at[i], setsize: sizes.get(row.parent ?? '') ?? 1 }));
}
