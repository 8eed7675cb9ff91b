import { describe, expect, it } from 'vitest';
import { AmountDrag, amountKey, liveMarkAt } from './amountSlider';

describe('amount slider', () => {
  it.each([
    // min, press share of the track, value at the press
    [-1, 0.5, 0],
    [-1, 0, -1],
    [-1, 0.75, 0.5],
    [0, 0, 0],
    [0, 0.25, 0.25],
    [0, -0.2, 0],
    [-1, 1.5, 1],
  ])('with min %s a press at %s of the track sets %s', (min, share, value) => {
    expect(new AmountDrag(min, 100 + share * 200, 100, 200).value).toBeCloseTo(value, 12);
  });

  it('drags by the pointer’s travel, a fifth with Shift, and rounds to hundredths at the end', () => {
    const drag = new AmountDrag(-1, 200, 100, 200); // 0
    expect(drag.move(250, false)).toBeCloseTo(0.5, 12);
    expect(drag.move(213, true)).toBeCloseTo(0.026, 12);
    expect(drag.end()).toBe(0.03);
    const positive = new AmountDrag(0, 150, 100, 200); // 0.25
    expect(positive.move(0, false)).toBe(0);
  });

  it.each([
    ['ArrowRight', false, 0.2, -1, 0.25],
    ['ArrowUp', true, 0.2, -1, 0.21],
    ['ArrowLeft', false, -0.98, -1, -1],
    ['ArrowDown', false, 0.02, 0, 0],
    ['ArrowUp', false, 0.99, -1, 1],
    ['Backspace', false, 0.4, -1, 0],
    ['Delete', false, 0.4, -1, 0],
    ['0', false, 0.4, -1, 0],
    ['Enter', false, 0.4, -1, undefined],
    ['a', false, 0.4, -1, undefined],
  ])('%s (Shift %s) from %s with min %s gives %s', (key, shift, value, min, expected) => {
    expect(amountKey(value, min, key, shift)).toBe(expected);
  });

  it.each([
    [0.5, -1, 1, 0.75],
    [0.5, -1, -1, 0.25],
    [-1, -1, 1, 0],
    [1, 0, 0.5, 0.5],
    [0, -1, 1, undefined],
    [0.5, -1, null, undefined],
  ])('depth %s (min %s) with live %s puts the mark at %s', (value, min, live, at) => {
    expect(liveMarkAt(value, min, live)).toBe(at);
  });
});
