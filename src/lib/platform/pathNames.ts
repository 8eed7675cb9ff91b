// File names and their parts, and checks on names and relative paths that come from tables, exports and
// listings before they reach a path.

/**
 * The name without its last "." and what follows: "a.b.wt" gives "a.b". A name ending in a dot has no
 * extension to strip and stays as it is ("pad." stays "pad."), as does a name without a dot.
 */
export function stripExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 || dot === name.length - 1 ? name : name.slice(0, dot);
}

/**
 * What follows the name's last ".", in lower case. A name without a dot is its own extension, so a file
 * called "wav" passes a check for ".wav" as the export targets' file check has it.
 */
export function fileExtension(name: string): string {
  return name.slice(name.lastIndexOf('.') + 1).toLowerCase();
}

/** True when `name` names one entry of its folder: no "/" or "\" in it, and not "..". */
export function isChildName(name: string): boolean {
  return !name.includes('/') && !name.includes('\\') && name !== '..';
}

/** Throws unless `name` is one entry of its folder. */
export function checkChildName(name: string): void {
  if (!isChildName(name)) {
    throw new Error(`Can’t use “${name}” as a file name: it must stay inside its folder`);
  }
}

/** Throws unless `path` is relative, "/"-separated and never climbs out of the folder it is joined to. */
export function checkRelativePath(path: string): void {
  if (path.startsWith('/') || path.includes('\\') || path.split('/').includes('..') || /^[A-Za-z]:/.test(path)) {
    throw new Error(`Can’t use “${path}” as a file path: it must stay inside its folder`);
  }
}
