import { describe, expect, it } from 'vitest';
import { EnvelopeDrag, envelopeGeometry, envelopeKey, handleAt, handlePoint, scaleToTime, timeToScale } from './envelopeEditor';
import type { Envelope } from './synthSettings';

const width = 240;
const U = (width - 26) / 3.6;
const env = (over: Partial<Envelope> = {}): Envelope => ({ a: 0.005, d: 0.2, s: 0.8, r: 0.25, ...over });

describe('envelope scales and geometry', () => {
  it.each([
    ['a', 0.001, 4],
    ['d', 0.005, 6],
    ['r', 0.005, 8],
  ] as const)('%s runs logarithmically from %s to %s s', (field, lo, hi) => {
    expect(timeToScale(lo, field)).toBe(0);
    expect(timeToScale(hi, field)).toBeCloseTo(1, 12);
    expect(timeToScale(Math.sqrt(lo * hi), field)).toBeCloseTo(0.5, 12);
    expect(scaleToTime(timeToScale(0.3, field), field)).toBeCloseTo(0.3, 12);
  });

  it('places the points by the segment width and the sustain level', () => {
    const g = envelopeGeometry(env({ a: 4, d: 0.005, s: 0.5, r: 8 }), width);
    expect(g.xa).toBeCloseTo(8 + U, 9);
    expect(g.xd).toBeCloseTo(g.xa, 9);
    expect(g.xs).toBeCloseTo(g.xd + 0.6 * U, 9);
    expect(g.xr).toBeCloseTo(g.xs + U, 9);
    expect(g.ys).toBe(38);
    expect(envelopeGeometry(env(), 20).U).toBe(10);
  });

  it.each([
    [1, 8],
    [0, 68],
  ])('sustain %s puts the decay and sustain handles at y %s', (s, y) => {
    const g = envelopeGeometry(env({ s }), width);
    expect(handlePoint('decay', g).y).toBe(y);
    expect(handlePoint('sustain', g).y).toBe(y);
  });

  it('a stored attack above 4 s lies past its segment', () => {
    expect(envelopeGeometry(env({ a: 10 }), width).xa).toBeGreaterThan(8 + U);
  });
});

describe('envelope dragging', () => {
  const drag = (adsr: Envelope, handle: 'attack' | 'decay' | 'sustain' | 'release', dx: number, dy: number, shift = false) => {
    const g = envelopeGeometry(adsr, width);
    const start = handlePoint(handle, g);
    const d = new EnvelopeDrag(adsr, handle, start, width);
    d.move({ x: start.x + dx, y: start.y + dy }, shift);
    return adsr;
  };

  it('attack dragged to the left edge gives 1 ms, to its segment end 4 s', () => {
    expect(drag(env(), 'attack', -500, 0).a).toBeCloseTo(0.001, 12);
    expect(drag(env(), 'attack', 500, 0).a).toBeCloseTo(4, 12);
  });

  it('an attack stored above 4 s comes back within 4 s on the next drag', () => {
    expect(drag(env({ a: 10 }), 'attack', -1, 0).a).toBeLessThanOrEqual(4);
  });

  it('decay moves the decay time sideways and the sustain up and down; the others keep their values', () => {
    const adsr = drag(env(), 'decay', 500, -500);
    expect(adsr).toMatchObject({ a: 0.005, s: 1, r: 0.25 });
    expect(adsr.d).toBeCloseTo(6, 9);
  });

  it('sustain moves only the sustain; release only the release', () => {
    expect(drag(env(), 'sustain', 300, 500)).toEqual(env({ s: 0 }));
    const adsr = drag(env(), 'release', -500, -500);
    expect(adsr).toMatchObject({ a: 0.005, d: 0.2, s: 0.8 });
    expect(adsr.r).toBeCloseTo(0.005, 12);
  });

  it('moves a fifth as far with Shift', () => {
    const fine = drag(env({ s: 0.5 }), 'sustain', 0, -30, true);
    expect(fine.s).toBeCloseTo(0.6, 9);
  });

  it('finds the nearest handle within 11 pixels of a press', () => {
    const adsr = env();
    const g = envelopeGeometry(adsr, width);
    const r = handlePoint('release', g);
    expect(handleAt(adsr, width, r.x + 6, r.y - 6)).toBe('release');
    expect(handleAt(adsr, width, r.x + 12, r.y)).toBeUndefined();
  });
});

describe('envelope keys', () => {
  it.each([
    ['attack', 'ArrowRight', false, { a: scaleToTime(timeToScale(0.005, 'a') + 0.03, 'a') }],
    ['release', 'ArrowLeft', true, { r: scaleToTime(timeToScale(0.25, 'r') - 0.005, 'r') }],
    ['decay', 'ArrowUp', false, { s: 0.83 }],
    ['sustain', 'ArrowDown', false, { s: 0.77 }],
    ['attack', 'ArrowUp', false, {}],
    ['sustain', 'ArrowRight', false, {}],
  ] as const)('%s with %s (Shift %s) changes %o and is taken', (handle, key, shift, change) => {
    const adsr = env();
    expect(envelopeKey(adsr, handle, key, shift)).toBe(true);
    const expected = env(change);
    for (const f of ['a', 'd', 's', 'r'] as const) expect(adsr[f]).toBeCloseTo(expected[f], 12);
  });

  it('every sustain key moves every hundredth to the next step, by whole hundredths, and holds at the limits', () => {
    const table = [
      { key: 'ArrowUp', shift: false, step: 3 },
      { key: 'ArrowDown', shift: false, step: -3 },
      { key: 'ArrowUp', shift: true, step: 1 },
      { key: 'ArrowDown', shift: true, step: -1 },
    ] as const;
    for (const { key, shift, step } of table) {
      for (let h = 0; h <= 100; h++) {
        for (const handle of ['sustain', 'decay'] as const) {
          const adsr = env({ s: h / 100 });
          envelopeKey(adsr, handle, key, shift);
          expect({ key, shift, from: h, s: adsr.s }).toEqual({ key, shift, from: h, s: Math.min(100, Math.max(0, h + step)) / 100 });
        }
      }
    }
    // A sustain between hundredths (a drag leaves one) rounds to the nearest: 0.9634 down by 0.005 is 0.96.
    const dragged = env({ s: 0.9634 });
    envelopeKey(dragged, 'sustain', 'ArrowDown', true);
    expect(dragged.s).toBe(0.96);
    envelopeKey(dragged, 'sustain', 'ArrowDown', true);
    expect(dragged.s).toBe(0.95);
  });

  it('clamps to the scale ends and leaves other keys alone', () => {
    const adsr = env({ a: 4, s: 1 });
    envelopeKey(adsr, 'attack', 'ArrowRight', false);
    envelopeKey(adsr, 'sustain', 'ArrowUp', false);
    expect(adsr.a).toBeCloseTo(4, 12);
    expect(adsr.s).toBe(1);
    expect(envelopeKey(adsr, 'attack', 'Enter', false)).toBe(false);
  });
});
