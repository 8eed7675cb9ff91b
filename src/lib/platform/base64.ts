// Base64 text of byte arrays and of 32-bit float sample arrays, as the plugin host's messages carry them.

// Each String.fromCharCode call gets at most this many arguments, which keeps every step small
// (and under engines' argument limits) for tables of many megabytes.
const pieceBytes = 32_768;

// One character outside the alphabet. The whole shape is not one pattern: a repeated group of four
// characters needs backtracking room per group, and engines run out of it on texts of a few megabytes.
const foreignCharacter = /[^A-Za-z0-9+/]/;

/** Whole groups of four alphabet characters, with at most two "=" as padding at the very end. */
function isPaddedBase64(text: string): boolean {
  if (text.length % 4 !== 0) return false;
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  return !foreignCharacter.test(text.slice(0, text.length - padding));
}

const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// The engine's own coding where it has it: many times faster than a loop over the characters, which counts
// for the megabytes of a large table.
interface NativeBase64 {
  fromBase64?: (text: string, options: { lastChunkHandling: 'strict' }) => Uint8Array;
  prototype: { toBase64?: () => string };
}
const native = Uint8Array as unknown as NativeBase64;
const nativeEncode = typeof native.prototype.toBase64 === 'function';
const nativeDecode = typeof native.fromBase64 === 'function';

/** The byte count a padded text of whole groups stands for. */
const decodedLength = (text: string): number => (text.length / 4) * 3 - (text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0);

/**
 * The engine's strict decoding, which refuses stray characters and bad padding but skips white space: with
 * any, fewer bytes come out than the text's length stands for, so the count refuses it too.
 */
function decodeNatively(text: string): Uint8Array | undefined {
  if (text.length % 4 !== 0) return undefined;
  let bytes: Uint8Array;
  try {
    bytes = native.fromBase64!(text, { lastChunkHandling: 'strict' });
  } catch {
    return undefined;
  }
  return bytes.length === decodedLength(text) ? bytes : undefined;
}

/** Standard base64 with "=" padding of exactly the bytes the array covers. */
export function bytesToBase64(bytes: Uint8Array): string {
  if (nativeEncode) return (bytes as unknown as { toBase64(): string }).toBase64();
  let binary = '';
  for (let i = 0; i < bytes.length; i += pieceBytes) {
    binary += String.fromCharCode(...bytes.subarray(i, i + pieceBytes));
  }
  return btoa(binary);
}

/** Decodes standard padded base64; any other text (stray characters, missing padding) is refused. */
export function base64ToBytes(text: string): Uint8Array {
  if (typeof text === 'string' && nativeDecode) {
    const bytes = decodeNatively(text);
    if (bytes) return bytes;
    throw new Error('Couldn’t decode the data: it is not base64 text');
  }
  if (typeof text !== 'string' || !isPaddedBase64(text)) {
    throw new Error('Couldn’t decode the data: it is not base64 text');
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Base64 of the array's samples as little-endian 32-bit floats; a view sends only its own part. */
export function float32ToBase64(samples: Float32Array): string {
  const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  if (littleEndian) return bytesToBase64(bytes);
  const swapped = new Uint8Array(samples.length * 4);
  const view = new DataView(swapped.buffer);
  for (let i = 0; i < samples.length; i++) view.setFloat32(i * 4, samples[i], true);
  return bytesToBase64(swapped);
}

/** Decodes base64 into little-endian 32-bit floats; a byte count that is not a multiple of 4 is refused. */
export function base64ToFloat32(text: string): Float32Array {
  return bytesToFloat32(base64ToBytes(text));
}

/** Reads bytes as little-endian 32-bit floats; a byte count that is not a multiple of 4 is refused. */
export function bytesToFloat32(bytes: Uint8Array): Float32Array {
  if (bytes.length % 4 !== 0) {
    throw new Error(`Couldn’t decode the samples: ${bytes.length} bytes are not whole 32-bit floats`);
  }
  // A view at an odd offset cannot be read in place, so it is copied first.
  if (littleEndian) {
    const aligned = bytes.byteOffset % 4 === 0 ? bytes : bytes.slice();
    return new Float32Array(aligned.buffer, aligned.byteOffset, aligned.length / 4);
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const samples = new Float32Array(bytes.length / 4);
  for (let i = 0; i < samples.length; i++) samples[i] = view.getFloat32(i * 4, true);
  return samples;
}
