import { describe, expect, it } from 'vitest';
import { pickRidge } from './pickRidge';

describe('pickRidge', () => {
  const ridge = (index: number, y: number) => ({ index, points: Float32Array.from([0, y, 50, y, 100, y]) });

  it.each([
    ['nothing drawn', [], 50, 0, undefined],
    ['a point 25.9 px away', [ridge(3, 0)], 50, 25.9, 3],
    ['every point 26 px or more away', [ridge(3, 0)], 50, 26, undefined],
    ['two ridges 2 px apart: the nearer-drawn one', [ridge(1, 10), ridge(2, 12)], 50, 11, 2],
    ['the nearer-drawn one even when the other is 2 px closer', [ridge(1, 10), ridge(2, 14)], 50, 11, 2],
    ['a farther ridge more than 4 px closer', [ridge(1, 10), ridge(2, 20)], 50, 10, 1],
  ])('%s', (_, picks, x, y, hit) => {
    expect(pickRidge(picks, x, y)).toBe(hit);
  });
});
