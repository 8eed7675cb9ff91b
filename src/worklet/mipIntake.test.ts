// The mip intake on tiny sets: levels of 4, 2 and 2 samples, every sample NaN, so what was checked shows as 0.
import { describe, expect, it } from 'vitest';
import { checkLevel, clean, markAllUnchecked, markUnchecked, sweep, type CheckedSets } from './mipIntake';

/** `count` sets of `lengths` levels back to back in one array, all NaN, none checked yet. */
function sets(count: number, lengths = [4, 2, 2]): CheckedSets {
  const setLength = lengths.reduce((a, b) => a + b, 0);
  const array = new Float32Array(count * setLength).fill(NaN);
  const offsets = lengths.map((_, k) => lengths.slice(0, k).reduce((a, b) => a + b, 0));
  const t: CheckedSets = {
    frames: Array.from({ length: count }, () => array),
    starts: Array.from({ length: count }, (_, i) => i * setLength),
    levels: lengths.length,
    offsets,
    lengths,
    setLength,
    unchecked: null,
    uncheckedFrames: 0,
    sweepAt: 0,
  };
  markAllUnchecked(t);
  return t;
}

/** Per frame, which samples of its set are checked (0) and which are not (x). */
const shown = (t: CheckedSets): string[] =>
  t.frames.map((x, i) => Array.from(x.subarray(t.starts[i], t.starts[i] + t.setLength), (v) => (v === 0 ? '0' : 'x')).join(''));

describe('mip intake', () => {
  it.each([
    ['NaN', NaN],
    ['+Infinity', Infinity],
    ['−Infinity', -Infinity],
  ])('makes %s 0 and keeps every finite sample', (_, bad) => {
    const x = Float32Array.from([1, bad, -3e38, 3e-39, bad, 0.5, -0, 2, bad]);
    clean(x, 0, x.length);
    expect(Array.from(x)).toEqual([1, 0, -3e38, 3e-39, 0, 0.5, -0, 2, 0].map((v) => Math.fround(v)));
  });

  it('checks one level of one set before it is read, once, and forgets the table when every level is checked', () => {
    const t = sets(2);
    expect(checkLevel(t, 1, 1)).toBe(2);
    expect(checkLevel(t, 1, 1)).toBe(0);
    expect(shown(t)).toEqual(['xxxxxxxx', 'xxxx00xx']);
    expect(checkLevel(t, 0, 0) + checkLevel(t, 0, 1) + checkLevel(t, 0, 2) + checkLevel(t, 1, 0)).toBe(12);
    expect(t.unchecked).not.toBeNull();
    expect(checkLevel(t, 1, 2)).toBe(2);
    expect(shown(t)).toEqual(['00000000', '00000000']);
    expect(t.unchecked).toBeNull();
    expect(checkLevel(t, 0, 0)).toBe(0);
  });

  it('checks in the background a budget at a time, a level at least, going on where it stopped', () => {
    const t = sets(3);
    checkLevel(t, 1, 0); // read by a voice first: skipped by the sweep
    expect(sweep(t, 5)).toBe(6); // frame 0's level 0, then its level 1 goes past the budget
    expect(shown(t)).toEqual(['000000xx', '0000xxxx', 'xxxxxxxx']);
    expect(sweep(t, 3)).toBe(4); // frame 0's last level, then frame 1's next
    expect(shown(t)).toEqual(['00000000', '000000xx', 'xxxxxxxx']);
    expect(sweep(t, 100)).toBe(10);
    expect(t.unchecked).toBeNull();
    expect(sweep(t, 100)).toBe(0);
  });

  it('marks a set that comes into a checked table, and the sweep finds it wherever it stopped', () => {
    const t = sets(3);
    sweep(t, 100);
    t.frames[2] = new Float32Array(8).fill(Infinity);
    t.starts[2] = 0;
    markUnchecked(t, 2);
    expect(t.uncheckedFrames).toBe(1);
    expect(sweep(t, 100)).toBe(8);
    expect(shown(t)[2]).toBe('00000000');
    expect(t.unchecked).toBeNull();
  });

  it('checks the levels from the 31st on as one, so a set of many levels is still checked whole', () => {
    const t = sets(1, new Array(40).fill(1));
    expect(checkLevel(t, 0, 35)).toBe(10);
    expect(shown(t)[0]).toBe('x'.repeat(30) + '0'.repeat(10));
    expect(sweep(t, 100)).toBe(30);
    expect(t.unchecked).toBeNull();
  });
});
