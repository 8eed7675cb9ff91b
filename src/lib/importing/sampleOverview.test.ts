// The overview's column envelopes and its range drag.
import { describe, expect, it } from 'vitest';
import { overviewEnvelope, RangeDrag } from './sampleOverview';

describe('overviewEnvelope', () => {
  it('gives each column the least and greatest sample of its share, both from 0', () => {
    const x = Float32Array.from([0.5, 0.2, -0.4, 0.1, 0.3, 0.6, 0.2, 0.9]);
    const { min, max } = overviewEnvelope(x, 4);
    expect(Array.from(min)).toEqual([0, -0.4, 0, 0].map(Math.fround));
    expect(Array.from(max)).toEqual([0.5, 0.1, 0.6, 0.9].map(Math.fround));
  });

  it('gives every column at least one sample when the recording is narrower than the canvas', () => {
    const x = Float32Array.from([0.5, -0.5]);
    const { min, max } = overviewEnvelope(x, 5);
    expect(Array.from(max)).toEqual([0.5, 0.5, 0.5, 0, 0]);
    expect(Array.from(min)).toEqual([0, 0, 0, -0.5, -0.5]);
  });
});

describe('RangeDrag', () => {
  const range = { a: 0.2, b: 0.6 };
  // 1000 px wide: the 7-px grab is 0.007 of the recording.
  const width = 1000;

  it.each([
    ['the left edge', 0.205, 0.1, { a: 0.1, b: 0.6 }],
    ['the right edge', 0.594, 0.9, { a: 0.2, b: 0.9 }],
    ['the left edge past the right', 0.2, 0.95, { a: 0.598, b: 0.6 }],
    ['the right edge past the left', 0.6, 0, { a: 0.2, b: 0.202 }],
    // A pointer position that is no number (a zero-width overview) counts as the start.
    ['the left edge to no position', 0.2, NaN, { a: 0, b: 0.6 }],
  ])('drags %s and keeps the range open', (_, press, to, expected) => {
    const drag = new RangeDrag();
    drag.press(press, width, range);
    const moved = drag.move(to, range);
    expect(moved?.a).toBeCloseTo(expected.a, 9);
    expect(moved?.b).toBeCloseTo(expected.b, 9);
  });

  it('starts a new range from a press elsewhere once the pointer has moved more than 0.002', () => {
    const drag = new RangeDrag();
    drag.press(0.8, width, range);
    expect(drag.move(0.8015, range)).toBeUndefined();
    expect(drag.move(0.7, range)).toEqual({ a: 0.7, b: 0.8 });
    expect(drag.move(1.3, range)).toEqual({ a: 0.8, b: 1 });
    // Back over the press point, the range keeps its last width rather than closing.
    expect(drag.move(0.8, range)).toBeUndefined();
  });

  it('moves nothing once released or cancelled', () => {
    const drag = new RangeDrag();
    drag.press(0.2, width, range);
    drag.end();
    expect(drag.active).toBe(false);
    expect(drag.move(0.5, range)).toBeUndefined();
  });
});
