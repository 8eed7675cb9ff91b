// A picture's size in pixels as its file's header gives it, read without decoding the picture, and the largest
// picture the page's decoders open.

export interface PixelSize {
  width: number;
  height: number;
}

/**
 * The most pixels a picture may have for the page's decoders to open it: Chromium and WebKit both refuse one
 * whose decoded pixels (4 bytes each) would need more than 2^31 − 1 bytes. It is an area, not a side: 23170 ×
 * 23170 opens and 23171 × 23171 does not, nor does 1000000 × 537.
 */
export const largestImagePixels = 2 ** 29 - 1;

/** The side of the largest square picture that opens. */
export const largestImageSide = Math.floor(Math.sqrt(largestImagePixels));

export const tooLargeImageMessage = ({ width, height }: PixelSize): string =>
  `This picture is too large to open: ${width} × ${height} pixels. The largest this program opens has ` +
  `${Math.floor(largestImagePixels / 1e6)} million pixels, such as ${largestImageSide} × ${largestImageSide}.`;

/** Whether a picture of this size is more than the decoders open. */
export const isTooLargeImage = ({ width, height }: PixelSize): boolean => width * height > largestImagePixels;

const ascii = (bytes: Uint8Array, at: number, text: string): boolean =>
  at + text.length <= bytes.length && [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));

/**
 * The size a PNG, JPEG, WebP, GIF or BMP header gives, or nothing for a file too short, of another format, or
 * whose header gives no size. The picture itself is not read, so a file cut off after its header still has one.
 */
export function imageHeaderSize(bytes: Uint8Array): PixelSize | undefined {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const fits = (end: number) => end <= bytes.length;
  // PNG: the signature, then the IHDR chunk, which must come first.
  if (ascii(bytes, 1, 'PNG\r\n\x1a\n') && bytes[0] === 0x89 && ascii(bytes, 12, 'IHDR') && fits(24)) {
    return sized(view.getUint32(16), view.getUint32(20));
  }
  if (ascii(bytes, 0, 'GIF8') && fits(10)) return sized(view.getUint16(6, true), view.getUint16(8, true));
  if (ascii(bytes, 0, 'BM') && fits(26)) {
    // The core header of OS/2 bitmaps has 16-bit sides; every later one has signed 32-bit sides, a negative
    // height meaning rows top-down.
    if (view.getUint32(14, true) === 12) return sized(view.getUint16(18, true), view.getUint16(20, true));
    return sized(Math.abs(view.getInt32(18, true)), Math.abs(view.getInt32(22, true)));
  }
  if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WEBP')) return webpSize(bytes, view);
  if (bytes[0] === 0xff && bytes[1] === 0xd8) return jpegSize(bytes, view);
  return undefined;
}

const sized = (width: number, height: number): PixelSize | undefined => (width > 0 && height > 0 ? { width, height } : undefined);

function webpSize(bytes: Uint8Array, view: DataView): PixelSize | undefined {
  const u24 = (at: number) => bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16);
  // Extended: the canvas size, each side less one, in 24 bits.
  if (ascii(bytes, 12, 'VP8X') && bytes.length >= 30) return sized(u24(24) + 1, u24(27) + 1);
  // Lossless: after its signature byte, 14 bits of width less one, then 14 of height less one.
  if (ascii(bytes, 12, 'VP8L') && bytes.length >= 25 && bytes[20] === 0x2f) {
    const bits = view.getUint32(21, true);
    return sized((bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1);
  }
  // Lossy: a key frame's start code, then 14-bit sides (the top two bits are scaling).
  if (ascii(bytes, 12, 'VP8 ') && bytes.length >= 30 && bytes[23] === 0x9d && bytes[24] === 0x01 && bytes[25] === 0x2a) {
    return sized(view.getUint16(26, true) & 0x3fff, view.getUint16(28, true) & 0x3fff);
  }
  return undefined;
}

/** The size in the first start-of-frame segment, walking the segments before it by their lengths. */
function jpegSize(bytes: Uint8Array, view: DataView): PixelSize | undefined {
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return undefined;
    const marker = bytes[at + 1];
    // Fill bytes before a marker.
    if (marker === 0xff) {
      at++;
      continue;
    }
    // Markers without a length: the restart markers and TEM.
    if ((marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) {
      at += 2;
      continue;
    }
    // The image data starts, or the file ends, before any frame header.
    if (marker === 0xda || marker === 0xd9) return undefined;
    const length = view.getUint16(at + 2);
    // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC). Height before width.
    const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (frame) return at + 9 <= bytes.length ? sized(view.getUint16(at + 7), view.getUint16(at + 5)) : undefined;
    if (length < 2) return undefined;
    at += 2 + length;
  }
  return undefined;
}
