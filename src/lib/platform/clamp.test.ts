// The clamps on the edges of their ranges: NaN, the infinities and an empty range.
import { describe, expect, it } from 'vitest';
import { clamp, clamp01, clampFinite } from './clamp';

describe('clamp and clampFinite', () => {
  it.each([
    { name: 'inside', v: 0.25, lo: 0, hi: 1, clamped: 0.25, finite: 0.25 },
    { name: 'below', v: -3, lo: 0, hi: 1, clamped: 0, finite: 0 },
    { name: 'above', v: 7, lo: 0, hi: 1, clamped: 1, finite: 1 },
    { name: 'at the low end', v: 20, lo: 20, hi: 999, clamped: 20, finite: 20 },
    { name: 'at the high end', v: 999, lo: 20, hi: 999, clamped: 999, finite: 999 },
    { name: 'NaN', v: NaN, lo: 20, hi: 999, clamped: 20, finite: 20 },
    { name: '+∞', v: Infinity, lo: 20, hi: 999, clamped: 999, finite: 20 },
    { name: '−∞', v: -Infinity, lo: 20, hi: 999, clamped: 20, finite: 20 },
    { name: 'an empty range above', v: 5, lo: 0, hi: -1, clamped: 0, finite: 0 },
    { name: 'an empty range below', v: -5, lo: 0, hi: -1, clamped: 0, finite: 0 },
    { name: 'a range of one value', v: 3, lo: 2, hi: 2, clamped: 2, finite: 2 },
  ])('$name: $v in $lo … $hi gives $clamped, or $finite when only finite values count', ({ v, lo, hi, clamped, finite }) => {
    expect(clamp(v, lo, hi)).toBe(clamped);
    expect(clampFinite(v, lo, hi)).toBe(finite);
    // An empty range aside, the result is what Math gives for every finite value.
    if (Number.isFinite(v) && lo <= hi) expect(clamp(v, lo, hi)).toBe(Math.max(lo, Math.min(v, hi)));
  });

  it.each([
    [0.5, 0.5],
    [-0.1, 0],
    [1.1, 1],
    [NaN, 0],
    [Infinity, 1],
    [-Infinity, 0],
  ])('clamp01(%d) gives %d', (v, clamped) => {
    expect(clamp01(v)).toBe(clamped);
  });
});
