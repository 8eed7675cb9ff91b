// Base64 text of byte arrays and of 32-bit float sample arrays, as the plugin host's messages carry them.

// Each String.fromCharCode call gets at most this many arguments, which keeps every step small
// (and under engines' argument limits) for tables of many megabytes.
const pieceBytes = 32_768;

const base64Shape = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/** Standard base64 with "=" padding of exactly the bytes the array covers. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += pieceBytes) {
    binary += String.fromCharCode(...bytes.subarray(i, i + pieceBytes));
  }
  return btoa(binary);
}

/** Decodes standard padded base64; any other text (stray characters, missing padding) is refused. */
export function base64ToBytes(text: string): Uint8Array {
  if (typeof text !== 'string' || !base64Shape.test(text)) {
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
