// Keyframe fill and resizing against closed forms: constant frames blended linearly give exact values.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import {
  blendPair,
  bracketKeys,
  cellCoords,
  detectKeyLattice,
  fillFromKeys,
  resampleSequence,
  resizeGrid,
  type Frame,
} from './keyFill';

beforeAll(() => dspReady());

/** A constant frame: a linear blend of two of them is the same blend of their values. */
const level = (v: number, n = 4): Frame => new Float32Array(n).fill(v);
const valueOf = (frame: Frame) => frame[0];
const flagsAt = (count: number, keyed: number[]) => Array.from({ length: count }, (_, i) => keyed.includes(i));
const sine = (n: number, phase: number) => Float32Array.from({ length: n }, (_, t) => Math.sin((2 * Math.PI * t) / n + phase));
const peak = (frame: Frame) => Math.max(...frame.map(Math.abs));
// Values pass through 32-bit floats twice (weights and samples).
const close = 1e-5;

describe('cellCoords', () => {
  it.each([
    { i: 0, c: 4, r: 2, cell: { x: 0, y: 0, z: 0 } },
    { i: 5, c: 4, r: 2, cell: { x: 1, y: 1, z: 0 } },
    { i: 13, c: 4, r: 2, cell: { x: 1, y: 1, z: 1 } },
    { i: 6, c: 7, r: 1, cell: { x: 6, y: 0, z: 0 } },
  ])('index $i of $c × $r', ({ i, c, r, cell }) => {
    expect(cellCoords(i, c, r)).toEqual(cell);
  });
});

describe('bracketKeys', () => {
  it.each([
    { keys: [0, 4, 8], v: 2, bracket: [0, 4, 0.5] },
    { keys: [0, 4, 8], v: 4, bracket: [0, 4, 1] },
    { keys: [0, 4, 8], v: 6, bracket: [4, 8, 0.5] },
    { keys: [0, 4, 8], v: 0, bracket: [0, 0, 0] },
    { keys: [0, 4, 8], v: -1, bracket: [0, 0, 0] },
    { keys: [0, 4, 8], v: 9, bracket: [8, 8, 0] },
    { keys: [3], v: 1, bracket: [3, 3, 0] },
    { keys: [3], v: 5, bracket: [3, 3, 0] },
  ])('$v among $keys', ({ keys, v, bracket }) => {
    expect(bracketKeys(keys, v)).toEqual(bracket);
  });
});

describe('blendPair', () => {
  it('returns the end frames themselves without asking the DSP module', () => {
    // Frames of different lengths would make the module fail, so a returned frame proves no call was made.
    const a = level(1, 4);
    const b = level(2, 8);
    expect(blendPair(a, b, 0, false)).toBe(a);
    expect(blendPair(a, b, -0.5, true)).toBe(a);
    expect(blendPair(a, b, 1, false)).toBe(b);
    expect(blendPair(a, b, 1.5, true)).toBe(b);
    expect(blendPair(a, a, 0.5, true)).toBe(a);
  });

  it('morphs linearly or by harmonics as the flag says', () => {
    const a = level(-1);
    const b = level(3);
    const mid = blendPair(a, b, 0.25, false);
    expect(mid).not.toBe(a);
    expect(Array.from(mid)).toEqual([0, 0, 0, 0]);
    // A sine and a cosine: the cross-fade halfway has peak √½, the harmonic morph keeps the magnitude 1.
    const s = sine(32, 0);
    const c = sine(32, Math.PI / 2);
    expect(peak(blendPair(s, c, 0.5, false))).toBeCloseTo(Math.SQRT1_2, 4);
    expect(peak(blendPair(s, c, 0.5, true))).toBeCloseTo(1, 4);
    expect(Array.from(s)).toEqual(Array.from(sine(32, 0)));
  });
});

describe('detectKeyLattice', () => {
  const corner = (c: number, r: number) => [0, c - 1, (r - 1) * c, r * c - 1];
  it.each([
    {
      name: 'four corners of 8 × 8',
      flags: flagsAt(64, corner(8, 8)),
      c: 8,
      lattice: { keyCols: [0, 7], keyRows: [0, 7], keyLayers: [0] },
    },
    { name: 'diagonal of 8 × 8', flags: flagsAt(64, [0, 63]), c: 8, lattice: undefined },
    { name: 'no keys', flags: flagsAt(64, []), c: 8, lattice: { keyCols: [], keyRows: [], keyLayers: [] } },
    { name: 'one cell', flags: flagsAt(16, [6]), c: 4, lattice: { keyCols: [2], keyRows: [1], keyLayers: [0] } },
    {
      name: 'one row',
      flags: flagsAt(16, [4, 5, 7]),
      c: 4,
      lattice: { keyCols: [0, 1, 3], keyRows: [1], keyLayers: [0] },
    },
    { name: 'three of four corners', flags: flagsAt(16, [0, 3, 12]), c: 4, lattice: undefined },
    {
      name: 'corners of a 2 × 2 × 3 volume',
      flags: flagsAt(12, [0, 1, 2, 3, 8, 9, 10, 11]),
      c: 2,
      r: 2,
      lattice: { keyCols: [0, 1], keyRows: [0, 1], keyLayers: [0, 2] },
    },
  ])('$name', ({ flags, c, r, lattice }) => {
    expect(detectKeyLattice(flags, c, r)).toEqual(lattice);
  });
});

describe('fillFromKeys', () => {
  it('refuses fewer than two keyframes', () => {
    const frames = Array.from({ length: 16 }, (_, i) => level(i));
    for (const keyed of [[], [5]]) {
      expect(() => fillFromKeys(frames, flagsAt(16, keyed), 4, false)).toThrow(
        'Mark at least two keyframes (K, or double-click a cell).',
      );
    }
  });

  // Keys on a lattice, each valued by a formula that is linear along every axis between the key
  // coordinates: the multilinear fill must reproduce it exactly, and clamp beyond the outer keys.
  it.each([
    { name: '3 × 3 corners', c: 3, r: 3, l: 1, cols: [0, 2], rows: [0, 2], layers: [0] },
    { name: '5 × 4 on an inner lattice', c: 5, r: 4, l: 1, cols: [1, 4], rows: [0, 2], layers: [0] },
    { name: '3 × 2 × 4 volume', c: 3, r: 2, l: 4, cols: [0, 2], rows: [0, 1], layers: [0, 3] },
  ])('lattice fill is multilinear: $name', ({ c, r, l, cols, rows, layers }) => {
    const clampTo = (keys: number[], v: number) => Math.max(keys[0], Math.min(v, keys[keys.length - 1]));
    const value = (x: number, y: number, z: number) => {
      const [u, v, w] = [clampTo(cols, x), clampTo(rows, y), clampTo(layers, z)];
      return 1 + u + 10 * v + 100 * w + 0.5 * u * v - 0.25 * v * w;
    };
    const count = c * r * l;
    const keyed = new Set<number>();
    for (const z of layers) for (const y of rows) for (const x of cols) keyed.add((z * r + y) * c + x);
    const frames = Array.from({ length: count }, (_, i) => (keyed.has(i) ? level(value(...xyz(i, c, r))) : level(-99)));
    const flags = flagsAt(count, [...keyed]);
    const out = fillFromKeys(frames, flags, c, false, r);
    expect(out).toHaveLength(count);
    out.forEach((frame, i) => {
      if (keyed.has(i)) expect(frame).toBe(frames[i]);
      expect(valueOf(frame), `cell ${i}`).toBeCloseTo(value(...xyz(i, c, r)), 4);
    });
    expect(frames.filter((f, i) => !keyed.has(i)).every((f) => valueOf(f) === -99)).toBe(true);
  });

  it('shares one blended frame down a column when one row is keyed', () => {
    const frames = Array.from({ length: 64 }, (_, i) => level(i));
    frames[0] = level(0);
    frames[7] = level(7);
    const flags = flagsAt(64, [0, 7]);
    const out = fillFromKeys(frames, flags, 8, false);
    for (let x = 0; x < 8; x++) {
      for (let y = 1; y < 8; y++) expect(out[y * 8 + x], `(${x}, ${y})`).toBe(out[x]);
      expect(valueOf(out[x])).toBeCloseTo(x, 5);
    }
    expect(out[0]).toBe(frames[0]);
    expect(out[7]).toBe(frames[7]);

    const boxed = fillFromKeys(frames, flags, 8, false, 8, true);
    for (let i = 8; i < 64; i++) expect(boxed[i]).toBe(frames[i]);
    expect(valueOf(boxed[3])).toBeCloseTo(3, 5);
  });

  it('blends scattered keys by inverse-square distance', () => {
    const frames = Array.from({ length: 64 }, () => level(5));
    frames[0] = level(0);
    frames[63] = level(1);
    frames[36] = level(10);
    const out = fillFromKeys(frames, flagsAt(64, [0, 63]), 8, false);
    // (0, 7) lies at squared distance 49 from both keys: the half-way morph.
    expect(valueOf(out[56])).toBeCloseTo(0.5, 6);
    // (1, 0): weights 1 and 1/85, so the second key's share is 1/86.
    expect(valueOf(out[1])).toBeCloseTo(1 / 86, 6);
    expect(out[0]).toBe(frames[0]);
    expect(out[63]).toBe(frames[63]);

    // Three keys: the weighted mean of their values by 1/d².
    const three = flagsAt(64, [0, 63, 36]);
    const mixed = fillFromKeys(frames, three, 8, false);
    const at = (x: number, y: number) => {
      const w = [
        [1 / (x ** 2 + y ** 2), 0],
        [1 / ((7 - x) ** 2 + (7 - y) ** 2), 1],
        [1 / ((4 - x) ** 2 + (4 - y) ** 2), 10],
      ];
      return w.reduce((sum, [weight, v]) => sum + weight * v, 0) / w.reduce((sum, [weight]) => sum + weight, 0);
    };
    for (const [x, y] of [
      [2, 3],
      [6, 1],
      [0, 7],
    ]) {
      expect(valueOf(mixed[y * 8 + x]), `(${x}, ${y})`).toBeCloseTo(at(x, y), 5);
    }
  });

  // Frames of another length are concatenated as they are, so the module sees the mismatch and says so
  // instead of blending a zero-padded or cut-off frame.
  it.each([
    {
      name: 'a longer first frame in a lattice blend',
      run: () => fillFromKeys([level(0, 8), level(1, 4), level(2, 4)], [true, false, true], 3, false),
      message: 'invalid argument: 12 samples is not a whole number of 8-sample frames',
    },
    {
      name: 'a shorter first frame in a lattice blend',
      run: () => fillFromKeys([level(0, 4), level(1, 4), level(2, 8)], [true, false, true], 3, false),
      message: 'need one weight per frame',
    },
    {
      name: 'a longer keyframe in a scattered fill',
      run: () => fillFromKeys([level(0, 4), level(1, 4), level(2, 4), level(3, 8)], flagsAt(4, [0, 3]), 2, false),
      message: 'need one weight per frame',
    },
    {
      name: 'a shorter keyframe in a scattered fill',
      run: () => fillFromKeys([level(0, 8), level(1, 8), level(2, 8), level(3, 4)], flagsAt(4, [0, 3]), 2, false),
      message: 'invalid argument: 12 samples is not a whole number of 8-sample frames',
    },
  ])('passes the module’s error through for $name', ({ run, message }) => {
    expect(run).toThrow(message);
  });

  it('leaves its inputs alone', () => {
    const frames = Array.from({ length: 9 }, (_, i) => level(i));
    const copy = frames.slice();
    const flags = flagsAt(9, [0, 8]);
    fillFromKeys(frames, flags, 3, true);
    expect(frames).toEqual(copy);
    frames.forEach((f, i) => expect(f).toBe(copy[i]));
    expect(flags).toEqual(flagsAt(9, [0, 8]));
  });
});

function xyz(i: number, c: number, r: number): [number, number, number] {
  const { x, y, z } = cellCoords(i, c, r);
  return [x, y, z];
}

describe('resampleSequence', () => {
  const ramp = (count: number) => Array.from({ length: count }, (_, i) => level(i * 10));

  it('spreads an unkeyed run with morphs in the gaps', () => {
    const frames = ramp(4);
    const out = resampleSequence(frames, flagsAt(4, []), 7, false);
    expect(out.keys).toEqual(flagsAt(7, []));
    [0, 2, 4, 6].forEach((p, j) => expect(out.frames[p]).toBe(frames[j]));
    expect([1, 3, 5].map((p) => valueOf(out.frames[p]))).toEqual([5, 15, 25]);
  });

  it.each([
    { name: '10 to 4 keeps every third', count: 10, n: 4, kept: [0, 3, 6, 9] },
    { name: '10 to 1 keeps the first', count: 10, n: 1, kept: [0] },
    { name: '5 to 5 keeps them all', count: 5, n: 5, kept: [0, 1, 2, 3, 4] },
    { name: '1 to 3 repeats the one frame', count: 1, n: 3, kept: [0, 0, 0] },
  ])('shrinks without blending: $name', ({ count, n, kept }) => {
    const frames = ramp(count);
    const out = resampleSequence(frames, flagsAt(count, []), n, true);
    expect(out.frames).toHaveLength(n);
    out.frames.forEach((f, j) => expect(f).toBe(frames[kept[j]]));
    expect(out.keys).toEqual(flagsAt(n, []));
  });

  it('anchors a keyed run on its keyframes, kept as the same objects', () => {
    const frames = Array.from({ length: 64 }, () => level(-5));
    frames[0] = level(0);
    frames[63] = level(127);
    const out = resampleSequence(frames, flagsAt(64, [0, 63]), 128, false);
    expect(out.frames).toHaveLength(128);
    expect(out.frames[0]).toBe(frames[0]);
    expect(out.frames[127]).toBe(frames[63]);
    expect(out.keys).toEqual(flagsAt(128, [0, 127]));
    // The frames between the input's keys are never used: every morph lies on the line between the keys.
    for (let s = 1; s < 127; s++) expect(valueOf(out.frames[s]), `position ${s}`).toBeCloseTo(s, 4);
  });

  it('keeps a single keyframe only as one anchor among all frames', () => {
    const frames = ramp(3);
    const out = resampleSequence(frames, flagsAt(3, [1]), 5, false);
    expect(out.frames[0]).toBe(frames[0]);
    expect(out.frames[2]).toBe(frames[1]);
    expect(out.frames[4]).toBe(frames[2]);
    expect(out.keys).toEqual(flagsAt(5, []));
  });

  it.each([0, -3])('refuses a count of %d', (n) => {
    expect(() => resampleSequence(ramp(4), flagsAt(4, []), n, false)).toThrow('A table needs at least one frame.');
  });

  it('refuses an empty run', () => {
    expect(() => resampleSequence([], [], 4, false)).toThrow('A table needs at least one frame.');
  });

  it('passes the module’s errors through', () => {
    expect(() => resampleSequence([level(0, 4), level(1, 8)], [false, false], 3, false)).toThrow('frames must share a length');
  });
});

describe('the spectral flag', () => {
  // Half-way between a sine and a cosine: the cross-fade peaks at √½, the harmonic morph keeps magnitude 1.
  const s = sine(32, 0);
  const c = sine(32, Math.PI / 2);
  const x = level(0, 32);
  it.each([
    { name: 'resampleSequence', mid: (sp: boolean) => resampleSequence([s, c], [false, false], 3, sp).frames[1] },
    { name: 'lattice fill', mid: (sp: boolean) => fillFromKeys([s, x, c], [true, false, true], 3, sp)[1] },
    {
      name: 'scattered fill',
      mid: (sp: boolean) => fillFromKeys([s, x, x, c], [true, false, false, true], 2, sp)[1],
    },
    { name: 'resizeGrid', mid: (sp: boolean) => resizeGrid([s, c], [true, true], 2, 1, 3, 1, sp).frames[1] },
  ])('reaches the module through $name', ({ mid }) => {
    expect(peak(mid(false))).toBeCloseTo(Math.SQRT1_2, 4);
    expect(peak(mid(true))).toBeCloseTo(1, 4);
  });
});

describe('resizeGrid', () => {
  it('puts a 2 × 2 layer in the corners of 3 × 3 and fills bilinearly', () => {
    const frames = [level(0), level(2), level(4), level(8)];
    const out = resizeGrid(frames, flagsAt(4, [0, 1, 2, 3]), 2, 2, 3, 3, false);
    expect(out.keys).toEqual(flagsAt(9, [0, 2, 6, 8]));
    [0, 2, 6, 8].forEach((cell, j) => expect(out.frames[cell]).toBe(frames[j]));
    // Middle: half-way between the half-way morphs along rows 0 (1) and 2 (6).
    expect(out.frames.map(valueOf)).toEqual([0, 1, 2, 2, 3.5, 5, 4, 6, 8]);
  });

  it('lets the higher index win a shared cell and blends nothing', () => {
    const frames = Array.from({ length: 8 }, (_, i) => level(i));
    const out = resizeGrid(frames, flagsAt(8, [0, 1, 2, 3, 4, 5, 6, 7]), 4, 2, 2, 2, false);
    expect(out.frames).toEqual([frames[1], frames[3], frames[5], frames[7]]);
    out.frames.forEach((f, j) => expect(f).toBe(frames[[1, 3, 5, 7][j]]));
    expect(out.keys).toEqual([true, true, true, true]);
  });

  it('refuses anchors that land in one cell', () => {
    const frames = Array.from({ length: 4 }, (_, i) => level(i));
    expect(() => resizeGrid(frames, flagsAt(4, [0, 1, 2, 3]), 2, 2, 1, 1, false)).toThrow(
      'Mark at least two keyframes (K, or double-click a cell).',
    );
  });
});
