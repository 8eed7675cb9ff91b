import { describe, expect, it } from 'vitest';
import { keyAt, pianoKeys } from './pianoKeys';

describe('piano keys', () => {
  const keys = pianoKeys(3);

  it('25 keys from C3 to C5, 15 white, labelled on the Cs', () => {
    expect(keys.map((k) => k.note).sort((a, b) => a - b)).toEqual(Array.from({ length: 25 }, (_, i) => 48 + i));
    expect(keys.filter((k) => !k.black)).toHaveLength(15);
    expect(keys.filter((k) => k.labelled).map((k) => k.name)).toEqual(['C3', 'C4', 'C5']);
    expect(keys.filter((k) => k.black).map((k) => k.note % 12)).toEqual([1, 3, 6, 8, 10, 1, 3, 6, 8, 10]);
  });

  it('a black key sits 0.3 white keys left of the white key after it', () => {
    const cSharp = keys.find((k) => k.note === 49)!;
    const fSharp = keys.find((k) => k.note === 54)!;
    expect([cSharp.left, cSharp.width]).toEqual([0.7, 0.6]);
    expect(fSharp.left).toBeCloseTo(3.7, 12); // after C, D, E and F
  });

  // u counts in fifteenths of the width (one white key), v in shares of the height.
  it.each([
    { what: 'the left edge, low', u: 0, v: 0.9, note: 48 },
    { what: 'on C♯, near its left edge', u: 0.71 / 15, v: 0.3, note: 49 },
    { what: 'under C♯, on the white keys', u: 0.71 / 15, v: 0.7, note: 48 },
    { what: 'between C♯ and D♯', u: 1.5 / 15, v: 0.3, note: 50 },
    { what: 'between E and F, no black key', u: 2.99 / 15, v: 0.1, note: 52 },
    { what: 'the last C', u: 14.9 / 15, v: 0.5, note: 72 },
    { what: 'right of the piano', u: 1, v: 0.5, note: undefined },
    { what: 'above the piano', u: 0.5, v: -0.01, note: undefined },
  ])('$what', ({ u, v, note }) => {
    expect(keyAt(keys, u, v)?.note).toBe(note);
  });
});
