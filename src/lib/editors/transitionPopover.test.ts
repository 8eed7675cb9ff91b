// The transition popover's placement, graph and bend drag, without a page.
import { describe, expect, it } from 'vitest';
import { BendDrag, curvePolyline, frameDots, popoverLeft } from './transitionPopover';

describe('placement', () => {
  it.each([
    ['centred under the anchor', 500, 1000, 380],
    ['near the right edge', 990, 1000, 752],
    ['near the left edge', 30, 1000, 8],
    ['a window narrower than the popover keeps the left edge', 100, 200, 8],
  ])('%s', (_, x, width, left) => {
    expect(popoverLeft(x, width)).toBe(left);
  });
});

describe('graph', () => {
  const linear = { style: 'spectral', curve: 'linear', amount: 0.6 } as const;

  it('draws the curve through 49 points from the first keyframe to the second', () => {
    const points = curvePolyline({ ...linear, curve: 'in', amount: 1 }).split(' ');
    expect(points).toHaveLength(49);
    expect(points[0]).toBe('8.0,76.0');
    // t = 0.5 on t⁴: v = 1/16, y = 76 − 68/16.
    expect(points[24]).toBe('98.0,71.8');
    expect(points[48]).toBe('188.0,8.0');
  });

  it.each([
    [3, 2.5],
    [40, 2.5],
    [41, 1.5],
  ])('%i frames between get dots of radius %d', (between, radius) => {
    const dots = frameDots(linear, between);
    expect(dots).toHaveLength(between);
    expect(dots.every((d) => d.radius === radius)).toBe(true);
    expect(dots[0].x).toBeCloseTo(8 + 180 / (between + 1), 9);
  });
});

describe('bend drag', () => {
  it.each([
    ['in, 40 px up from 0.6, clamped at 1', 'in', 0.6, -40, 1],
    ['out, 40 px up from 0.6', 'out', 0.6, -40, 0.1],
    ['out, 40 px down from 0.2', 'out', 0.2, 40, 0.7],
    ['s, 80 px down from 0.6, clamped at 0', 's', 0.6, 80, 0],
  ] as const)('%s', (_, curve, amount, dy, expected) => {
    const drag = new BendDrag();
    expect(drag.press(300, amount, curve)).toBe(true);
    expect(drag.move(300 + dy)).toBeCloseTo(expected, 12);
    expect(drag.release()).toBe('end');
  });

  it('does not start on a straight curve', () => {
    const drag = new BendDrag();
    expect(drag.press(10, 0.6, 'linear')).toBe(false);
    expect(drag.move(50)).toBeUndefined();
    expect(drag.release()).toBeUndefined();
  });

  it('a press released without a move ends with a discard, and only once', () => {
    const drag = new BendDrag();
    drag.press(10, 0.6, 'in');
    expect(drag.release()).toBe('discard');
    expect(drag.release()).toBeUndefined();
  });
});
