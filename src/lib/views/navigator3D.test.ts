import { describe, expect, it } from 'vitest';
import { endKey, navigatorEnds } from './navigator3D';

describe('the navigator’s ends', () => {
  it.each([
    [
      'ridges',
      [
        'Back (+X: frames)',
        'Front — frames stacked, looking through the table (−X: frames)',
        'Side — frames laid out left to right (+φ: phase)',
        'Other side (−φ: phase)',
        'Top — looking down on the table (+L: level)',
        'Bottom (−L: level)',
      ],
    ],
    [
      'grid',
      [
        'Side — frames laid out left to right (+X: columns)',
        'Other side (−X: columns)',
        'Front — frames stacked, looking through the table (+Y: rows)',
        'Back (−Y: rows)',
        'Top — looking down on the table (+L: level)',
        'Bottom (−L: level)',
      ],
    ],
    [
      'cube',
      [
        'Side — frames laid out left to right (+X: columns)',
        'Other side (−X: columns)',
        'Front — frames stacked, looking through the table (+Y: rows)',
        'Back (−Y: rows)',
        'Top — looking down on the table (+Z: layers)',
        'Bottom (−Z: layers)',
      ],
    ],
  ] as const)('%s: each end’s tooltip names its orientation, sign, letter and axis', (mode, titles) => {
    expect(
      navigatorEnds(mode, { yaw: 0.38, pitch: 0.55 })
        .map((e) => e.title)
        .sort(),
    ).toEqual([...titles].sort());
  });

  it('draws the ends farthest first, and the front view puts +z behind the centre and +x to the right', () => {
    const ends = navigatorEnds('ridges', { yaw: 0, pitch: 0 });
    const depths = ends.map((e) => e.depth);
    expect(depths).toEqual([...depths].sort((a, b) => b - a));
    const back = ends.find((e) => e.key === 'back')!;
    expect(back.behind).toBe(true);
    expect([back.x, back.y]).toEqual([42, 42]);
    const right = ends.find((e) => e.key === 'right')!;
    expect(right.x).toBeCloseTo(72, 12);
    expect(right.behind).toBe(false);
    const top = ends.find((e) => e.key === 'top')!;
    expect(top.y).toBeCloseTo(12, 12);
  });

  it.each([
    [[1, 0, 0], 'right'],
    [[-1, 0, 0], 'left'],
    [[0, 1, 0], 'top'],
    [[0, -1, 0], 'bottom'],
    [[0, 0, 1], 'back'],
    [[0, 0, -1], 'front'],
  ] as const)('faces %o from %s', (dir, key) => {
    expect(endKey(dir)).toBe(key);
  });
});
