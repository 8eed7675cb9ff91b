// Where a table lives in the library: the document records it as its origin, the drafts compare by it.

/** A library file (or, as the target of a save, a folder): the id of its root and its path as that root's file back end names it. */
export interface LibraryLocation {
  rootId: string;
  path: string;
}

/** Both present, and the same root and path as text; a table that was never saved is at no location. */
export const sameLocation = (a: LibraryLocation | null | undefined, b: LibraryLocation | null | undefined): boolean =>
  !!a && !!b && a.rootId === b.rootId && a.path === b.path;
