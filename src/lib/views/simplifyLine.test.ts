// The simplified line stays within its tolerance of every point given, against a direct check of each point.
import { describe, expect, it } from 'vitest';
import { simplifyLine } from './simplifyLine';

const line = (f: (k: number) => [number, number], n: number) => Float32Array.from({ length: 2 * n }, (_, i) => f(i >> 1)[i & 1]);

/** The distance from point (px, py) to the nearest segment of `kept`. */
function distanceToLine(kept: Float32Array, px: number, py: number): number {
  let best = Infinity;
  for (let j = 0; j + 3 < kept.length; j += 2) {
    const [ax, ay, bx, by] = [kept[j], kept[j + 1], kept[j + 2], kept[j + 3]];
    const dx = bx - ax;
    const dy = by - ay;
    const l2 = dx * dx + dy * dy;
    const t = l2 > 0 ? Math.min(1, Math.max(0, ((px - ax) * dx + (py - ay) * dy) / l2)) : 0;
    best = Math.min(best, Math.hypot(px - ax - t * dx, py - ay - t * dy));
  }
  return best;
}

describe('simplifyLine', () => {
  it.each([
    ['a sine of seven cycles', line((k) => [240 + 0.8 * k, 60 + 20 * Math.sin(k * 0.14)], 321), 0.25],
    ['a saw, sharp corners and straight runs', line((k) => [0.8 * k, 30 * ((k % 40) / 40)], 321), 0.25],
    ['noise', line((k) => [0.8 * k, 40 * Math.sin(k * 12.9898) * Math.sin(k * 78.233)], 321), 0.5],
  ])('%s: every point within the tolerance, the ends kept, fewer points where the line allows', (_name, points, tolerance) => {
    const kept = simplifyLine(points, tolerance);
    expect([kept[0], kept[1]]).toEqual([points[0], points[1]]);
    expect([kept.at(-2), kept.at(-1)]).toEqual([points.at(-2), points.at(-1)]);
    let worst = 0;
    for (let i = 0; i < points.length; i += 2) worst = Math.max(worst, distanceToLine(kept, points[i], points[i + 1]));
    // Float32 points: the check's own rounding is far below a thousandth of a pixel.
    expect(worst).toBeLessThanOrEqual(tolerance + 1e-3);
  });

  it.each([
    ['a straight line keeps its ends', line((k) => [k, 2 * k + 1], 100), 0.25, 2],
    ['a sine keeps far fewer of its 321 points', line((k) => [240 + 0.8 * k, 60 + 20 * Math.sin(k * 0.14)], 321), 0.25, 110],
    ['a zigzag wider than the tolerance keeps every point', line((k) => [k, k % 2], 50), 0.25, 50],
    ['a line of one point stays', line(() => [3, 4], 1), 0.25, 1],
  ])('%s', (_name, points, tolerance, most) => {
    expect(simplifyLine(points, tolerance).length / 2).toBeLessThanOrEqual(most);
    if (most === points.length / 2) expect(simplifyLine(points, tolerance)).toBe(points);
  });
});
