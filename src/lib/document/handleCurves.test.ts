// Handle curves: the smoothstep through handles with and without a region, shaping a frame by one, and the
// handle lists the tools start from.
import { describe, expect, it } from 'vitest';
import { curveTemplates } from './curveTemplates';
import {
  defaultCurveHandles,
  flatLimitHandles,
  handlePositions,
  shapeByCurve,
  smoothHandles,
  templateHandles,
  type Handle,
  type Region,
} from './handleCurves';

const hs = (...pairs: [number, number][]): Handle[] => pairs.map(([x, v]) => ({ x, v }));
const smooth = (c: number) => c * c * (3 - 2 * c);
const template = (mode: 'bend' | 'envelope', id: string) => curveTemplates[mode].find((t) => t.id === id)!;

describe('smoothHandles', () => {
  const two = hs([0.25, 0], [0.75, 1]);
  const region: Region = { a: 0.1, b: 0.9 };
  it.each([
    ['no handles: the bend fallback', [], null, 0, [0, 0.3, 0.99], [0, 0, 0]],
    ['no handles: the envelope fallback', [], region, 1, [0, 0.5], [1, 1]],
    ['one handle: its value everywhere', hs([0.4, 0.7]), null, 0, [0, 0.4, 0.9], [0.7, 0.7, 0.7]],
    ['between two handles: a smoothstep', two, null, 0, [0.25, 0.375, 0.5, 0.75], [0, smooth(0.25), 0.5, 1]],
    // From the last handle to the first one cycle on, and before the first from the last one cycle back.
    ['no region: wraps after the last handle', two, null, 0, [0.875, 0.99], [1 - smooth(0.25), 1 - smooth(0.48)]],
    ['no region: wraps before the first handle', two, null, 0, [0, 0.125], [1 - smooth(0.5), 1 - smooth(0.75)]],
    ['a region: held flat outside the handles', two, region, 0, [0, 0.125, 0.875, 0.99], [0, 0, 1, 1]],
    ['handles closer than 1e-9: the earlier value', hs([0.2, 0], [0.5, 3], [0.5 + 5e-10, 7]), region, 0, [0.5 + 2e-10], [3]],
  ] as const)('%s', (_name, handles, r, fallback, xs, expected) => {
    const f = smoothHandles(handles, r, fallback);
    xs.forEach((x, i) => expect(f(x), `at ${x}`).toBeCloseTo(expected[i], 12));
  });

  it('is flat at every handle and continuous across the cycle’s end without a region', () => {
    const f = smoothHandles(hs([0.1, 0.2], [0.4, -0.6], [0.8, 0.9]), null, 0);
    for (const x of [0.1, 0.4, 0.8]) expect(Math.abs(f(x + 1e-4) - f(x)) / 1e-4).toBeLessThan(1e-2);
    expect(f(0.99999999)).toBeCloseTo(f(0), 6);
  });

  it('reads the handles once: later edits of the list do not move a curve already made', () => {
    const list = hs([0, 0], [0.5, 1]);
    const f = smoothHandles(list, null, 0);
    list[1].v = 5;
    expect(f(0.5)).toBe(1);
  });
});

describe('shapeByCurve', () => {
  const frame = Float32Array.from({ length: 16 }, (_, k) => Math.sin((2 * Math.PI * k) / 16));

  it.each([
    ['bend adds the curve', 'bend', (s: number, e: number) => s + e],
    ['envelope multiplies by it', 'envelope', (s: number, e: number) => s * e],
  ] as const)('%s across the whole cycle', (_name, mode, law) => {
    const handles = hs([0, 0.5], [0.5, 1.5]);
    const e = smoothHandles(handles, null, 0);
    const out = shapeByCurve(frame, mode, handles, null);
    expect(out).not.toBe(frame);
    out.forEach((v, k) => expect(v).toBeCloseTo(law(frame[k], e(k / 16)), 6));
  });

  it('leaves every sample outside the region as it was, and clamps nothing', () => {
    const region = { a: 0.25, b: 0.5 };
    const out = shapeByCurve(frame, 'bend', hs([0.25, 3], [0.5, 3]), region);
    out.forEach((v, k) => {
      const inside = k >= 4 && k <= 8;
      if (inside) expect(v).toBeCloseTo(frame[k] + 3, 6);
      else expect(v).toBe(frame[k]);
    });
  });

  it('with no handles changes nothing in either mode', () => {
    expect(shapeByCurve(frame, 'bend', [], null)).toEqual(frame);
    expect(shapeByCurve(frame, 'envelope', [], null)).toEqual(frame);
  });
});

describe('handle lists', () => {
  it.each([
    ['positions around the cycle leave out its end', handlePositions(4, null), [0, 0.25, 0.5, 0.75]],
    ['positions across a region include both ends', handlePositions(3, { a: 0.2, b: 0.6 }), [0.2, 0.4, 0.6]],
    [
      'default bend handles: eight zeros around the cycle',
      defaultCurveHandles('bend', null),
      handlePositions(8, null).map((x) => ({ x, v: 0 })),
    ],
    [
      'default envelope handles in a region: five gains of 1, ends included',
      defaultCurveHandles('envelope', { a: 0.2, b: 0.6 }),
      handlePositions(5, { a: 0.2, b: 0.6 }).map((x) => ({ x, v: 1 })),
    ],
    ['flat limits: eight handles at i/8', flatLimitHandles(-0.7), handlePositions(8, null).map((x) => ({ x, v: -0.7 }))],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toHaveLength(expected.length);
    (actual as (number | Handle)[]).forEach((a, i) => {
      const e = expected[i];
      if (typeof a === 'number') expect(a).toBeCloseTo(e as number, 12);
      else expect(a).toEqual({ x: expect.closeTo((e as Handle).x, 12), v: (e as Handle).v });
    });
  });

  it('“Ramp ↗” around the cycle rises to 11/12 at 11/12 and falls back to 0 over the last twelfth', () => {
    const ramp = smoothHandles(templateHandles(template('envelope', 'ramp-up'), null), null, 1);
    expect(ramp(0)).toBeCloseTo(0, 12);
    expect(ramp(0.5)).toBeCloseTo(0.5, 12);
    expect(ramp(11 / 12)).toBeCloseTo(11 / 12, 12);
    expect(ramp(11 / 12 + 1 / 24)).toBeCloseTo(11 / 24, 12);
    expect(ramp(0.9999999)).toBeCloseTo(0, 5);
  });

  it('“Ramp ↗” in a region spans it from 0 to 1 with nine handles, held flat beyond', () => {
    const region = { a: 0.2, b: 0.6 };
    const handles = templateHandles(template('envelope', 'ramp-up'), region);
    expect(handles).toHaveLength(9);
    expect(handles[0]).toEqual({ x: 0.2, v: 0 });
    expect(handles[8].x).toBeCloseTo(0.6, 12);
    expect(handles[8].v).toBe(1);
    const ramp = smoothHandles(handles, region, 1);
    expect(ramp(0.1)).toBe(0);
    expect(ramp(0.4)).toBeCloseTo(0.5, 12);
    expect(ramp(0.9)).toBe(1);
  });
});
