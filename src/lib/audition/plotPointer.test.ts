// The plots' pointer mapping against boxes on screen, zoomed and empty.
import { describe, expect, it } from 'vitest';
import { plotPoint } from './plotPointer';

const plot = (left: number, top: number, width: number, height: number) => ({
  getBoundingClientRect: () => ({ left, top, width, height }) as DOMRect,
});

describe('plotPoint', () => {
  it.each([
    { name: 'unzoomed', box: plot(10, 20, 240, 76), at: { clientX: 130, clientY: 58 }, want: { x: 120, y: 38 } },
    { name: 'zoomed to 150 %', box: plot(15, 30, 360, 114), at: { clientX: 195, clientY: 87 }, want: { x: 120, y: 38 } },
    { name: 'past the box', box: plot(0, 0, 240, 76), at: { clientX: -24, clientY: 152 }, want: { x: -24, y: 152 } },
    { name: 'a box of no size', box: plot(5, 5, 0, 0), at: { clientX: 40, clientY: 40 }, want: { x: 0, y: 0 } },
  ])('maps the pointer into plot units: $name', ({ box, at, want }) => {
    const got = plotPoint(box, at, 240, 76);
    expect(got.x).toBeCloseTo(want.x, 9);
    expect(got.y).toBeCloseTo(want.y, 9);
  });
});
