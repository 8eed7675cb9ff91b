// Library paths taken apart, root names and cleaned file names.
import { describe, expect, it } from 'vitest';
import { cleanFileName, fileNameOf, rootNameOf, splitFilePath } from './libraryPaths';

describe('splitFilePath', () => {
  it.each([
    ['/lib/Pad.wav', '/lib', 'Pad', '.wav'],
    ['C:\\Tables\\a.b.wt', 'C:\\Tables', 'a.b', '.wt'],
    ['sub/x\\y.wav', 'sub/x', 'y', '.wav'],
    ['/Pad.wav', '', 'Pad', '.wav'],
    ['Pad.wav', '', 'Pad', '.wav'],
    ['/lib/.hidden', '/lib', '.hidden', ''],
    ['/lib/Raw', '/lib', 'Raw', ''],
    ['/lib/Pad.', '/lib', 'Pad', '.'],
  ])('%s is %j, %j and %j', (path, dir, base, ext) => {
    expect(splitFilePath(path)).toEqual({ dir, base, ext });
  });
});

describe('names', () => {
  it.each([
    ['/home/me/Tables', 'Tables'],
    ['/home/me/Tables/', 'Tables'],
    ['C:\\Tables\\', 'Tables'],
    ['/', '/'],
  ])('the root %s is named %s', (path, name) => {
    expect(rootNameOf(path)).toBe(name);
  });

  it.each([
    ['C:\\Tables\\Pad.wav', 'Pad.wav'],
    ['Pad.wav', 'Pad.wav'],
  ])('the file of %s is %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });

  it.each([
    ['  Bass  ', 'Bass'],
    ['a/b', 'a_b'],
    ['\\/:*?"<>|', '_________'],
    [' / ', '_'],
    ['  ', ''],
    ['Lead.v2', 'Lead.v2'],
  ])('%j is cleaned to %j', (name, clean) => {
    expect(cleanFileName(name)).toBe(clean);
  });
});
