// Telling images from the files the import pipeline takes, by MIME type or by name.
import { describe, expect, it } from 'vitest';
import { isImageFile } from './fileTypes';

describe('isImageFile', () => {
  it.each([
    ['a PNG by its type alone', 'scan', 'image/png', true],
    ['an image type the names do not list', 'photo.heic', 'image/heic', true],
    ['an upper-case name without a type', 'PHOTO.JPG', '', true],
    ['a .jpeg name', 'a.jpeg', '', true],
    ['a .webp name', 'a.webp', '', true],
    ['a .gif name', 'a.Gif', '', true],
    ['a .bmp name', 'a.bmp', '', true],
    ['a WAV', 'Pad.wav', 'audio/wav', false],
    ['a name that only contains an image extension', 'cover.png.wav', '', false],
    ['an image format the names do not list, without a type', 'scan.tiff', '', false],
  ])('%s', (_, name, type, expected) => {
    expect(isImageFile({ name, type })).toBe(expected);
  });
});
