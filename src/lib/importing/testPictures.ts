// Picture files cut off after their headers, for the tests of what a header says: each gives a size and nothing
// to decode.
const ascii = (text: string): number[] => [...text].map((c) => c.charCodeAt(0));
const be32 = (v: number): number[] => [(v >>> 24) & 0xff, (v >>> 16) & 0xff, (v >>> 8) & 0xff, v & 0xff];
const be16 = (v: number): number[] => [(v >>> 8) & 0xff, v & 0xff];
const le16 = (v: number): number[] => [v & 0xff, (v >>> 8) & 0xff];
const le24 = (v: number): number[] => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff];
const le32 = (v: number): number[] => [...le16(v & 0xffff), ...le16((v >>> 16) & 0xffff)];

/** CRC-32 as PNG checks its chunks with (ISO 3309, reflected polynomial 0xEDB88320). */
function crc32(bytes: readonly number[]): number {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

const pngChunk = (type: string, data: number[]): number[] => {
  const body = [...ascii(type), ...data];
  return [...be32(data.length), ...body, ...be32(crc32(body))];
};

/** A valid PNG signature and header (8-bit greyscale) followed at once by its end: no pixel data. */
export function headerOnlyPng(width: number, height: number): Uint8Array {
  const header = [...be32(width), ...be32(height), 8, 0, 0, 0, 0];
  return Uint8Array.from([0x89, ...ascii('PNG\r\n\x1a\n'), ...pngChunk('IHDR', header), ...pngChunk('IEND', [])]);
}

/** A JPEG start, an APP0 segment, then a baseline frame header of one component. */
export function headerOnlyJpeg(width: number, height: number): Uint8Array {
  const app0 = [0xff, 0xe0, ...be16(16), ...ascii('JFIF\0'), 1, 1, 0, ...be16(1), ...be16(1), 0, 0];
  const sof0 = [0xff, 0xc0, ...be16(11), 8, ...be16(height), ...be16(width), 1, 1, 0x11, 0];
  return Uint8Array.from([0xff, 0xd8, ...app0, ...sof0]);
}

export function headerOnlyGif(width: number, height: number): Uint8Array {
  return Uint8Array.from([...ascii('GIF89a'), ...le16(width), ...le16(height), 0, 0, 0]);
}

/** A BMP with a BITMAPINFOHEADER; a negative height is a picture stored top-down. */
export function headerOnlyBmp(width: number, height: number): Uint8Array {
  return Uint8Array.from([
    ...ascii('BM'),
    ...le32(0),
    ...le32(0),
    ...le32(54),
    ...le32(40),
    ...le32(width),
    ...le32(height),
    1,
    0,
    24,
    0,
  ]);
}

/** A WebP of each kind: extended (VP8X), lossless (VP8L) or lossy (VP8). */
export function headerOnlyWebp(kind: 'VP8X' | 'VP8L' | 'VP8 ', width: number, height: number): Uint8Array {
  let chunk: number[];
  if (kind === 'VP8X') chunk = [0, 0, 0, 0, ...le24(width - 1), ...le24(height - 1)];
  else if (kind === 'VP8L') chunk = [0x2f, ...le32(((width - 1) & 0x3fff) | (((height - 1) & 0x3fff) << 14))];
  else chunk = [0, 0, 0, 0x9d, 0x01, 0x2a, ...le16(width), ...le16(height)];
  const body = [...ascii('WEBP'), ...ascii(kind), ...le32(chunk.length), ...chunk];
  return Uint8Array.from([...ascii('RIFF'), ...le32(body.length), ...body]);
}
