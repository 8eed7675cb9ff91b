// Decoding the plugin host's tables: whole frames out, malformed shapes refused rather than split.
import { describe, expect, it } from 'vitest';
import { bytesToBase64, float32ToBase64 } from './base64';
import { decodeHostTable } from './hostTable';

const ramp = (length: number): Float32Array => Float32Array.from({ length }, (_, i) => i / 8);

describe('decodeHostTable', () => {
  it('splits the samples into frames in table order and drops a partial last frame', () => {
    const table = decodeHostTable({ frameSize: 4, rows: 2, layers: 1, data: float32ToBase64(ramp(10)) });
    expect(table.frames.map((f) => Array.from(f))).toEqual([
      [0, 0.125, 0.25, 0.375],
      [0.5, 0.625, 0.75, 0.875],
    ]);
    expect([table.frameSize, table.rows, table.layers]).toEqual([4, 2, 1]);
    // Frames are their own arrays, so keeping one never pins or shares the decoded buffer.
    expect(table.frames[0].buffer).not.toBe(table.frames[1].buffer);
  });

  it('counts a table without layers as one layer', () => {
    const table = decodeHostTable({ frameSize: 2, rows: 1, data: float32ToBase64(ramp(2)) } as never);
    expect(table.layers).toBe(1);
  });

  it.each([
    ['no rows or layers', {}, [1, 1]],
    ['rows that divide the frames, layers that do not', { rows: 2, layers: 2 }, [2, 1]],
    ['rows and layers that fit', { rows: 3, layers: 2 }, [3, 2]],
  ])('takes %s', (_, fields, [rows, layers]) => {
    const table = decodeHostTable({ frameSize: 2, data: float32ToBase64(ramp(12)), ...fields });
    expect([table.frames.length, table.rows, table.layers]).toEqual([6, rows, layers]);
  });

  it.each([
    ['rows that do not divide the frames', { rows: 4 }, "5 frames don't fill 4 rows × 1 layers"],
    ['a frame size of 0', { frameSize: 0 }, 'the frame size 0 is not a whole number above 0'],
    ['a fractional frame size', { frameSize: 1.5 }, 'the frame size 1.5 is not a whole number above 0'],
    ['a negative frame size', { frameSize: -4 }, 'the frame size -4 is not a whole number above 0'],
    ['no rows', { rows: 0 }, '0 rows and 1 layers are not whole numbers above 0'],
    ['half a layer', { layers: 0.5 }, '1 rows and 0.5 layers are not whole numbers above 0'],
    ['fewer samples than one frame', { frameSize: 16 }, '10 samples don’t make one frame of 16'],
    ['no samples', { data: '' }, '0 samples don’t make one frame of 2'],
    ['text that is not base64', { data: 'not base64!' }, 'its samples are not base64 text'],
    ['bytes that are not whole floats', { data: bytesToBase64(new Uint8Array(6)) }, '6 bytes are not whole 32-bit floats'],
  ])('refuses %s', (_, fields, what) => {
    const encoded = { frameSize: 2, rows: 1, layers: 1, data: float32ToBase64(ramp(10)), ...fields };
    expect(() => decodeHostTable(encoded)).toThrow(`Couldn’t load the plugin’s table: ${what}`);
  });
});
