// Base64 coding of bytes and float samples against Node's own base64 and known texts.
import { Buffer } from 'node:buffer';
import { describe, expect, it } from 'vitest';
import { base64ToBytes, base64ToFloat32, bytesToBase64, float32ToBase64 } from './base64';

function seededBytes(length: number, seed: number): Uint8Array {
  // xorshift32: a fixed seed keeps a failure reproducible.
  let x = seed >>> 0 || 1;
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 0xff;
  }
  return bytes;
}

describe('bytesToBase64 and base64ToBytes', () => {
  // Lengths around the 32 KiB piece size and the three padding cases.
  it.each([0, 1, 2, 3, 32_767, 32_768, 32_769, 100_003])('round-trips %i bytes and agrees with Node', (length) => {
    const bytes = seededBytes(length, 0x5eed + length);
    const text = bytesToBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
    expect(base64ToBytes(text)).toEqual(bytes);
  });

  it('encodes only the part a subarray covers', () => {
    const whole = seededBytes(70_000, 7);
    const part = whole.subarray(33_001, 66_003);
    expect(bytesToBase64(part)).toBe(Buffer.from(whole.slice(33_001, 66_003)).toString('base64'));
  });

  it.each([
    ['a stray character', 'AAA*'],
    ['missing padding', 'AAA'],
    ['padding in the middle', 'AA==AAAA'],
    ['white space', 'AAAA AAAA'],
    ['white space inside a whole group', 'AA A'],
    ['three padding characters', 'A==='],
  ])('refuses %s', (_, text) => {
    expect(() => base64ToBytes(text)).toThrow('Couldn’t decode the data: it is not base64 text');
  });
});

describe('float32ToBase64 and base64ToFloat32', () => {
  it('encodes 1.0 as its little-endian bytes', () => {
    expect(float32ToBase64(new Float32Array([1]))).toBe('AACAPw==');
    expect(Array.from(base64ToFloat32('AACAPw=='))).toEqual([1]);
  });

  it('round-trips a subarray of a larger table, above 32 KiB, bit for bit', () => {
    const table = new Float32Array(20_000);
    for (let i = 0; i < table.length; i++) table[i] = Math.sin(i * 0.01) * (i % 7) - 1e-30 * i;
    table[5] = -0;
    table[6] = Number.POSITIVE_INFINITY;
    const part = table.subarray(3, 12_003);
    const text = float32ToBase64(part);
    expect(text).toBe(Buffer.from(part.buffer, part.byteOffset, part.byteLength).toString('base64'));
    const back = base64ToFloat32(text);
    expect(new Uint32Array(back.buffer, back.byteOffset, back.length)).toEqual(
      new Uint32Array(table.buffer.slice(part.byteOffset, part.byteOffset + part.byteLength)),
    );
  });

  it('decodes a table of 1024 frames of 2048 samples', () => {
    // 8 MiB of samples, 11 MB of text: the size of a full table the plugin host may send. Node's own
    // encoder makes the text (the encoder here is checked above, and Node's btoa is slow at this size).
    const table = new Float32Array(1024 * 2048);
    for (let i = 0; i < table.length; i++) table[i] = Math.sin(i * 0.37);
    const bytes = (a: Float32Array) => Buffer.from(a.buffer, a.byteOffset, a.byteLength);
    const back = base64ToFloat32(bytes(table).toString('base64'));
    expect(bytes(back).equals(bytes(table))).toBe(true);
  });

  it('refuses a byte count that is not whole floats', () => {
    expect(() => base64ToFloat32(Buffer.from([1, 2, 3, 4, 5]).toString('base64'))).toThrow(
      'Couldn’t decode the samples: 5 bytes are not whole 32-bit floats',
    );
  });
});
