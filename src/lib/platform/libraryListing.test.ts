// The library filter: hidden entries out, folders and table files in, folders first, natural order.
import { describe, expect, it } from 'vitest';
import { filterLibraryListing, libraryFilePattern, type LibraryEntry } from './libraryListing';

const file = (name: string): LibraryEntry => ({ name, path: `/t/${name}`, dir: false });
const folder = (name: string): LibraryEntry => ({ name, path: `/t/${name}`, dir: true });

describe('libraryFilePattern', () => {
  it.each([
    ['pad.wav', true],
    ['PAD.WAV', true],
    ['pad.Wave', true],
    ['pad.wt', true],
    ['pad.wav.txt', false],
    ['pad.wavx', false],
    ['padwav', false],
    ['notes.txt', false],
  ])('%s matches: %s', (name, matches) => {
    expect(libraryFilePattern.test(name)).toBe(matches);
  });
});

describe('filterLibraryListing', () => {
  it('keeps folders and table files, folders first, each in natural name order', () => {
    const entries = [
      file('wave10.wav'),
      file('.hidden.wav'),
      folder('Zeta'),
      file('notes.txt'),
      file('wave2.WAV'),
      folder('.git'),
      folder('alpha.txt'),
      file('Bass.wt'),
      folder('Pack 10'),
      folder('Pack 9'),
      file('air.wave'),
    ];
    const before = entries.map((e) => e.name);
    expect(filterLibraryListing(entries).map((e) => e.name)).toEqual([
      'alpha.txt',
      'Pack 9',
      'Pack 10',
      'Zeta',
      'air.wave',
      'Bass.wt',
      'wave2.WAV',
      'wave10.wav',
    ]);
    expect(entries.map((e) => e.name)).toEqual(before);
  });
});
