// The table reader on small tagged tables: each sample names its frame and level, so a read shows what it read.
import { describe, expect, it } from 'vitest';
import { checkedOnArrival } from './mipIntake';
import { mipLevel, tableOf, TableReader, type SynthTable } from './tableReader';
import { tableMessage } from './synthTestRig';

/** The tag of frame (c, r, l) at level k: linear in each, so a trilinear read of tags has a closed form. */
const tag = (c: number, r: number, l: number, k: number): number => 1 + c + 10 * r + 100 * l + 1000 * k;

/**
 * A table of cols × rows × layers frames whose level k holds tag + j at sample j: a ramp over the tag, so that a
 * read shows both the frames it weighed and where in the level it read.
 */
function taggedTable(cols: number, rows: number, layers: number, lengths: number[]): SynthTable {
  const sets: Float32Array[] = [];
  for (let l = 0; l < layers; l++) {
    for (let r = 0; r < rows; r++) {
      for (let c = 0; c < cols; c++) {
        const set = new Float32Array(lengths.reduce((a, b) => a + b, 0));
        let at = 0;
        lengths.forEach((len, k) => {
          for (let j = 0; j < len; j++) set[at + j] = tag(c, r, l, k) + j;
          at += len;
        });
        sets.push(set);
      }
    }
  }
  return tableOf(tableMessage({ n: lengths[0], rows, layers, levels: lengths.length, lengths }, sets));
}

/** A seeded generator of [0, 1), so that a failure can be run again. */
function random(seed: number): () => number {
  let s = seed;
  return () => (s = (s * 16807) % 2147483647) / 2147483647;
}

/** The mip level as the harmonics each level keeps choose it: the first whose every harmonic fits below Nyquist at f Hz. */
function fullestLevelBelowNyquist(n: number, levels: number, f: number, sampleRate: number): number {
  for (let k = 0; k < levels; k++) if (Math.max(1, (n / 2) >> k) * f <= sampleRate / 2) return k;
  return levels - 1;
}

describe('mip level choice', () => {
  const sr = 48000;
  const table = (n: number, levels: number) => taggedTable(1, 1, 1, [n, ...Array.from({ length: levels - 1 }, () => 8)]);

  it.each([
    [27.5, 1],
    [440, 5],
    [7040, 9],
    [12544, 10],
    [20000, 10],
    [5, 0],
  ])('reads a 2048-sample frame of 11 levels at %s Hz from level %i', (f, level) => {
    expect(mipLevel(table(2048, 11), f, sr)).toBe(level);
  });

  it.each([
    [2048, 11],
    [256, 8],
    [2048, 4],
  ])('picks the fullest level whose harmonics all lie below Nyquist, n %i, %i levels', (n, levels) => {
    const seed = 20260;
    const next = random(seed);
    const t = table(n, levels);
    for (let i = 0; i < 500; i++) {
      const f = 5 * 2 ** (next() * 12.3); // Hz, 5 … about 24,000, spread evenly over octaves
      expect({ f, seed, level: mipLevel(t, f, sr) }).toEqual({ f, seed, level: fullestLevelBelowNyquist(n, levels, f, sr) });
    }
  });
});

describe('table reader', () => {
  const lengths = [8, 4, 4];

  it.each([
    ['a volume between frames', [3, 2, 2], [0.3, 0.6, 0.45]],
    ['a volume on one frame', [3, 2, 2], [0.5, 1, 0]],
    ['a volume at its far corner', [3, 2, 2], [1, 1, 1]],
    ['a grid', [4, 3, 1], [0.8, 0.25, 0.7]],
    ['a row', [5, 1, 1], [0.55, 0.9, 0.9]],
  ])('reads %s as the trilinear blend of its corner frames', (_, [cols, rows, layers], [x, y, z]) => {
    const t = taggedTable(cols, rows, layers, lengths);
    const reader = new TableReader();
    const blended = 1 + x * (cols - 1) + 10 * y * (rows - 1) + 100 * z * (layers - 1);
    for (const [f, level] of [
      [100, 0],
      [48000 / 4 / 1.5, 1],
      [20000, 2],
    ]) {
      reader.start(t, f, 48000);
      expect(reader.level).toBe(level);
      reader.place(x, y, z);
      // At sample 2 of the level and a quarter on: the ramp adds 2.25. Float32 tags, float64 weights: 1e-9.
      const phase = 2.25 / lengths[level];
      expect(reader.read(phase)).toBeCloseTo(blended + 1000 * level + 2.25, 9);
    }
  });

  it.each([
    ['on a sample', 3 / 8, 3],
    ['between two samples', 4.5 / 8, 4.5],
    ['past the last sample, towards the first', 7.25 / 8, 7 * 0.75],
    ['at the start', 0, 0],
  ])('interpolates linearly within a level and wraps: %s', (_, phase, ramp) => {
    const reader = new TableReader();
    reader.start(taggedTable(2, 1, 1, lengths), 100, 48000);
    reader.place(0, 0, 0);
    expect(reader.read(phase)).toBeCloseTo(tag(0, 0, 0, 0) + ramp, 9);
  });

  it('reads no frame of weight 0', () => {
    const t = taggedTable(3, 1, 1, lengths);
    t.frames[0].fill(NaN, 0, t.setLength); // frame 0, outside the position below
    t.frames[0].fill(NaN, 2 * t.setLength); // frame 2
    const reader = new TableReader();
    reader.start(t, 100, 48000);
    reader.place(0.5, 0, 0);
    expect(reader.read(0)).toBe(tag(1, 0, 0, 0));
  });
});

describe('checks before a read', () => {
  // 16 frames of 2048 samples in 11 levels, more than a change checked whole on arrival, every sample NaN.
  const n = 2048;
  const lengths = Array.from({ length: 11 }, (_, k) => Math.max(8, n >> k));
  const setLength = lengths.reduce((a, b) => a + b, 0);
  const poisoned = (cols: number) =>
    tableOf(
      tableMessage(
        { n, rows: 1, layers: 1, levels: lengths.length, lengths },
        Array.from({ length: cols }, () => new Float32Array(setLength).fill(NaN)),
      ),
    );
  /** Whether level k of frame i still holds its NaN. */
  const unchecked = (t: SynthTable, i: number, k: number) => Number.isNaN(t.frames[i][t.starts[i] + t.offsets[k]]);

  it('checks the corners placed at the level read, and nothing else', () => {
    const t = poisoned(16);
    expect(16 * setLength).toBeGreaterThan(checkedOnArrival); // so that the checks wait for the reads
    const reader = new TableReader();
    reader.start(t, 440, 48000);
    const level = reader.level;
    reader.place(0.5, 0, 0); // between frames 7 and 8
    expect(reader.checkCorners()).toBe(2 * lengths[level]);
    expect(reader.read(0.3)).toBe(0);
    expect(reader.checkCorners()).toBe(0);
    expect([unchecked(t, 7, level), unchecked(t, 8, level), unchecked(t, 7, level + 1), unchecked(t, 9, level)]).toEqual([
      false,
      false,
      true,
      true,
    ]);
  });

  it('checks every frame a block moving across the table reads, and leaves those it does not', () => {
    const t = poisoned(16);
    const reader = new TableReader();
    reader.start(t, 440, 48000);
    const [x0, x1] = [0.2, 0.55];
    reader.checkSpan(x0, x1, 0, 0, 0, 0);
    for (let s = 0; s <= 32; s++) {
      const x = x0 + ((x1 - x0) * s) / 32;
      reader.place(x, 0, 0);
      expect({ x, sample: reader.read(0.7) }).toEqual({ x, sample: 0 });
    }
    expect([unchecked(t, 0, reader.level), unchecked(t, 15, reader.level)]).toEqual([true, true]);
  });
});
