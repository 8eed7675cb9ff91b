// Checks on names and relative paths that come from tables, exports and listings before they reach a path.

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
