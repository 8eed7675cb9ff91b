// File names split at their last dot: what stays as the name and what counts as the extension.
import { describe, expect, it } from 'vitest';
import { fileExtension, stripExtension } from './pathNames';

describe('stripExtension and fileExtension', () => {
  it.each([
    ['pad.wav', 'pad', 'wav'],
    ['a.b.wt', 'a.b', 'wt'],
    ['ends with a dot.', 'ends with a dot.', ''],
    ['pad.', 'pad.', ''],
    ['a..', 'a..', ''],
    ['..', '..', ''],
    ['.hidden', '', 'hidden'],
    ['plain', 'plain', 'plain'],
    ['WAV', 'WAV', 'wav'],
    ['', '', ''],
    ['v1.2 final.WAV', 'v1.2 final', 'wav'],
  ])('%j gives the name %j and the extension %j', (name, stripped, extension) => {
    expect(stripExtension(name)).toBe(stripped);
    expect(fileExtension(name)).toBe(extension);
  });
});
