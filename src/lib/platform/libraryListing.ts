// Which entries of a folder the table library shows, and in which order.

/** One listed file or folder of a library root, with its path as the root's back end names it. */
export interface LibraryEntry {
  name: string;
  path: string;
  dir: boolean;
}

/** The table files the library lists: ".wav", ".wave" or ".wt" in any letter case. */
export const libraryFilePattern = /\.(?:wav|wave|wt)$/i;

// Numeric collation, so "wave2" comes before "wave10".
const byName = new Intl.Collator(undefined, { numeric: true });

/** Hidden entries dropped, folders and table files kept; folders first, each group in natural name order. */
export function filterLibraryListing(entries: readonly LibraryEntry[]): LibraryEntry[] {
  return entries
    .filter((e) => !e.name.startsWith('.') && (e.dir || libraryFilePattern.test(e.name)))
    .sort((a, b) => (a.dir === b.dir ? byName.compare(a.name, b.name) : a.dir ? -1 : 1));
}
