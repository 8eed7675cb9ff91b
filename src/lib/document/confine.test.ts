// Edits kept inside the edit region and within the limits, through the page-wide bounds.
import { afterEach, describe, expect, it } from 'vitest';
import { bounds } from './bounds.svelte';
import { clampToLimits, confineEdit, inRegion, limitCurves } from './confine';
import { limitTemplates } from './curveTemplates';
import { flatLimitHandles } from './handleCurves';

afterEach(() => bounds.reset());

const limitTemplate = (id: string) => limitTemplates.find((t) => t.id === id)!;
/** A ramp across [−1.5, 1.5): every sample differs and some lie beyond ±1. */
const ramp = (n: number) => Float32Array.from({ length: n }, (_, k) => -1.5 + (3 * k) / n);
const flat = (n: number, v: number) => new Float32Array(n).fill(v);

describe('confineEdit', () => {
  const n = 2048;
  const before = flat(n, 0.25);
  const after = ramp(n);
  const a = 0.25;
  const b = 0.5;
  // Soft width: max(4, round(1.5 % of 2048)) = 31 samples beyond each edge.
  const s = 31;

  it.each([
    ['no region and no limits: the edit whole', () => {}, (k: number) => after[k]],
    [
      'a region with hard edges: only inside [a, b], edges included',
      () => bounds.setRegion({ a, b }),
      (k: number) => (k >= 512 && k <= 1024 ? after[k] : before[k]),
    ],
    [
      'flat limits at ±0.5: the edit clamped everywhere',
      () => bounds.enableLimits(0.5),
      (k: number) => Math.min(0.5, Math.max(-0.5, after[k])),
    ],
    [
      'crossed limits (upper −0.5, lower 0.5) still clamp to the band between them',
      () => {
        bounds.enableLimits(1);
        bounds.upper = flatLimitHandles(-0.5);
        bounds.lower = flatLimitHandles(0.5);
      },
      (k: number) => Math.min(0.5, Math.max(-0.5, after[k])),
    ],
    [
      '“Half-wave”: every negative sample of the edit becomes 0 (and the upper limit stays at 1)',
      () => bounds.applyLimitTemplate(limitTemplate('half')),
      (k: number) => Math.min(1, Math.max(0, after[k])),
    ],
    [
      '“Half-wave” in a region: negatives become 0 only inside it',
      () => {
        bounds.applyLimitTemplate(limitTemplate('half'));
        bounds.setRegion({ a, b });
      },
      (k: number) => (k >= 512 && k <= 1024 ? Math.max(0, after[k]) : before[k]),
    ],
  ])('%s', (_name, setUp, expected) => {
    setUp();
    const out = confineEdit(before, after);
    expect(out).not.toBe(after);
    for (let k = 0; k < n; k++) if (out[k] !== Math.fround(expected(k))) expect(out[k], `sample ${k}`).toBe(Math.fround(expected(k)));
  });

  it('with soft edges fades the edit out over 31 samples beyond each edge of a 2048-sample region', () => {
    bounds.setRegion({ a, b });
    const out = confineEdit(before, after, true);
    const weight = (k: number) => (k < 512 ? 1 - (512 - k) / s : k > 1024 ? 1 - (k - 1024) / s : 1);
    for (let k = 0; k < n; k++) {
      const outside = k <= 512 - s || k >= 1024 + s;
      if (outside) expect(out[k], `sample ${k}`).toBe(before[k]);
      else expect(out[k], `sample ${k}`).toBeCloseTo(before[k] + (after[k] - before[k]) * weight(k), 5);
    }
    expect(out[512 - 16]).not.toBe(before[0]);
  });

  it.each([
    [64, 4],
    [256, 4],
    [4096, 61],
  ])('soft edges at %i samples reach %i samples beyond the region', (size, width) => {
    bounds.setRegion({ a: 0.5, b: 0.75 });
    const out = confineEdit(flat(size, 0), flat(size, 1), true);
    const edge = size / 2;
    expect(out[edge - width]).toBe(0);
    expect(out[edge - width + 1]).toBeGreaterThan(0);
    expect(out[edge - width + 1]).toBeCloseTo(1 / width, 6);
  });

  it('confineEdit(f, f) clamps inside the region and leaves the rest alone', () => {
    const f = ramp(n);
    bounds.enableLimits(0.5);
    bounds.setRegion({ a: 0, b: 0.25 });
    const out = confineEdit(f, f);
    for (let k = 0; k < n; k++) {
      const want = k <= 512 ? Math.min(0.5, Math.max(-0.5, f[k])) : f[k];
      if (out[k] !== Math.fround(want)) expect(out[k], `sample ${k}`).toBe(Math.fround(want));
    }
  });
});

describe('limits', () => {
  it('clampToLimits leaves a value alone while the limits are off, whatever the curves', () => {
    bounds.upper = flatLimitHandles(0.1);
    expect(clampToLimits(3, 0.5)).toBe(3);
    bounds.limitOn = true;
    expect(clampToLimits(3, 0.5)).toBeCloseTo(0.1, 12);
    expect(clampToLimits(-3, 0.5, limitCurves())).toBe(-1);
    // A sample that is no number ends inside the limits too, at the lower one.
    expect(clampToLimits(NaN, 0.5, limitCurves())).toBe(-1);
  });

  it('an applied template is sampled at twelve positions, wraps to its value at 0, and asks for a clamp', () => {
    const taper = limitTemplate('taper');
    bounds.applyLimitTemplate(taper);
    expect(bounds.limitOn).toBe(true);
    expect(bounds.clampRequest).toBe(1);
    expect(bounds.upper.map((h) => h.x)).toEqual(Array.from({ length: 12 }, (_, i) => i / 12));
    expect(bounds.lower[3].v).toBeCloseTo(taper.lower(0.25), 12);
    const { hi, lo } = limitCurves();
    expect(hi(11 / 12)).toBeCloseTo(taper.upper(11 / 12), 12);
    expect(hi(0.9999999)).toBeCloseTo(taper.upper(0), 5);
    expect(lo(0.9999999)).toBeCloseTo(taper.lower(0), 5);
    bounds.applyLimitTemplate(taper);
    expect(bounds.clampRequest).toBe(2);
  });

  it('enableLimits replaces shaped limits by flat ones at ±level', () => {
    bounds.applyLimitTemplate(limitTemplate('ceiling'));
    bounds.limitOn = false;
    bounds.enableLimits(1.4);
    expect(bounds.limitOn).toBe(true);
    expect(bounds.upper).toEqual(flatLimitHandles(1.4));
    expect(bounds.lower).toEqual(flatLimitHandles(-1.4));
  });
});

describe('inRegion', () => {
  it.each([
    [0.3, null, true],
    [0.2, { a: 0.2, b: 0.4 }, true],
    [0.4, { a: 0.2, b: 0.4 }, true],
    [0.41, { a: 0.2, b: 0.4 }, false],
    [0.1, { a: 0.2, b: 0.4 }, false],
  ])('%d in %j: %s', (x, region, expected) => {
    expect(inRegion(x, region)).toBe(expected);
  });

  it('reads the region of bounds by default', () => {
    bounds.setRegion({ a: 0.5, b: 0.6 });
    expect(inRegion(0.3)).toBe(false);
    expect(inRegion(0.55)).toBe(true);
  });
});
