// Library paths taken apart and library names made safe, for host paths ("/" or "\") and browser paths alike.

/** A file path cut into its folder, its name without extension and the extension with its dot. */
export interface FilePathParts {
  /** Everything before the last separator; empty when there is none or it is the first character. */
  dir: string;
  base: string;
  /** With its dot: ".wav"; empty when the name has none (a leading dot does not count). */
  ext: string;
}

export function splitFilePath(path: string): FilePathParts {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const dir = cut > 0 ? path.slice(0, cut) : '';
  const name = path.slice(cut + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? { dir, base: name.slice(0, dot), ext: name.slice(dot) } : { dir, base: name, ext: '' };
}

/** The last segment of a path: the file or folder name. */
export const fileNameOf = (path: string): string => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

/** A root's name: the last non-empty segment of its path, or the whole path when it has none ("/"). */
export function rootNameOf(path: string): string {
  const segments = path.split(/[/\\]/).filter((s) => s !== '');
  return segments.length > 0 ? segments[segments.length - 1] : path;
}

// The characters no file system of the three platforms takes in a name, separators included.
const unsafeNameCharacters = /[\\/:*?"<>|]/g;

/** A typed name made fit for one entry of a folder: unsafe characters become "_", surrounding blanks go. */
export const cleanFileName = (name: string): string => name.replace(unsafeNameCharacters, '_').trim();
