// A picture's size from its header alone, in every format the import offers, and the decoders' limit.
import { describe, expect, it } from 'vitest';
import { imageHeaderSize, isTooLargeImage, tooLargeImageMessage } from './imageHeader';
import { headerOnlyBmp, headerOnlyGif, headerOnlyJpeg, headerOnlyPng, headerOnlyWebp } from './testPictures';

describe('imageHeaderSize', () => {
  it.each([
    ['a PNG', headerOnlyPng(30000, 20000), 30000, 20000],
    ['a JPEG with a segment before its frame header', headerOnlyJpeg(40000, 3), 40000, 3],
    ['a GIF', headerOnlyGif(640, 65535), 640, 65535],
    ['a BMP stored bottom-up', headerOnlyBmp(24000, 24000), 24000, 24000],
    ['a BMP stored top-down', headerOnlyBmp(300, -200), 300, 200],
    ['an extended WebP', headerOnlyWebp('VP8X', 16777216, 40), 16777216, 40],
    ['a lossless WebP', headerOnlyWebp('VP8L', 16384, 9000), 16384, 9000],
    ['a lossy WebP', headerOnlyWebp('VP8 ', 12000, 700), 12000, 700],
  ])('reads the size of %s', (_, bytes, width, height) => {
    expect(imageHeaderSize(bytes)).toEqual({ width, height });
  });

  it.each([
    ['nothing', new Uint8Array()],
    ['a PNG cut inside its header', headerOnlyPng(30000, 30000).slice(0, 20)],
    ['a JPEG whose image data starts before any frame header', Uint8Array.from([0xff, 0xd8, 0xff, 0xda, 0, 2])],
    ['a JPEG segment that claims less than its own length', Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 1, 0, 0])],
    ['a PNG of no width', headerOnlyPng(0, 5)],
    ['a WAV', Uint8Array.from([...'RIFF\0\0\0\0WAVEfmt '].map((c) => c.charCodeAt(0)))],
  ])('gives no size for %s', (_, bytes) => {
    expect(imageHeaderSize(bytes)).toBeUndefined();
  });
});

describe('the largest picture', () => {
  it.each([
    [23170, 23170, false],
    [23171, 23171, true],
    [1000000, 536, false],
    [1000000, 537, true],
    [30000, 30000, true],
  ])('%i × %i is too large: %s', (width, height, tooLarge) => {
    expect(isTooLargeImage({ width, height })).toBe(tooLarge);
  });

  it('names the picture’s size and the largest square that opens', () => {
    expect(tooLargeImageMessage({ width: 30000, height: 30000 })).toBe(
      'This picture is too large to open: 30000 × 30000 pixels. The largest this program opens has 536 million pixels, such as 23170 × 23170.',
    );
  });
});
