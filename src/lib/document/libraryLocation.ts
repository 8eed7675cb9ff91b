// Where a table lives in the library: the document records it as its origin, the drafts compare by it.

/** A library file: the id of its root and its path as that root's file back end names it. */
export interface LibraryLocation {
  rootId: string;
  path: string;
}

export const sameLocation = (a: LibraryLocation, b: LibraryLocation): boolean => a.rootId === b.rootId && a.path === b.path;
