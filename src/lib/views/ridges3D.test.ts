import { describe, expect, it } from 'vitest';
import {
  bucketColour,
  chooseRidges,
  heatWeight,
  labelStride,
  levelBuckets,
  playheadCell,
  ridgeOpacity,
  showsHeatMap,
} from './ridges3D';
import { view3DShape } from './view3DShape';

describe('chooseRidges', () => {
  const every = (n: number, h: number) => Array.from({ length: Math.ceil(n / h) }, (_, k) => k * h);

  it.each([
    ['200 frames: every third and the last', 200, -1, [...every(200, 3), 199]],
    [
      '200 frames with the current one between',
      200,
      100,
      [...every(200, 3).filter((i) => i < 100), 100, ...every(200, 3).filter((i) => i > 100), 199],
    ],
    ['72 frames: all', 72, 5, every(72, 1)],
    ['73 frames: every second and the last', 73, -1, every(73, 2)],
    ['74 frames: every second and the last', 74, -1, [...every(74, 2), 73]],
    ['one frame', 1, 0, [0]],
    ['none', 0, -1, []],
  ])('%s', (_, n, selected, expected) => {
    expect(chooseRidges(n, selected)).toEqual(expected);
  });
});

describe('the heat map blend', () => {
  it.each([
    ['level', 0.55, 0, 1],
    ['at 1.15 rad', 1.15, 0, 1],
    ['at 1.3 rad', 1.3, 0.5, 0.575],
    ['from below at −1.3 rad', -1.3, 0.5, 0.575],
    ['at 1.45 rad', 1.45, 1, 0.15],
    ['straight above', Math.PI / 2, 1, 0.15],
  ])('%s', (_, pitch, weight, opacity) => {
    expect(heatWeight(pitch)).toBeCloseTo(weight, 12);
    expect(ridgeOpacity(heatWeight(pitch), false)).toBeCloseTo(opacity, 12);
    expect(ridgeOpacity(heatWeight(pitch), true)).toBe(1);
    expect(showsHeatMap(heatWeight(pitch), true)).toBe(false);
    expect(showsHeatMap(heatWeight(pitch), false)).toBe(weight > 0);
  });
});

describe('level colours', () => {
  it('puts each segment in the bucket of its two ends’ mean level', () => {
    // Five points over a 5-sample ramp −2 … 2 with peak 2: segment means −0.75, −0.25, 0.25, 0.75.
    const buckets = levelBuckets(Float32Array.from([-2, -1, 0, 1, 2]), 5, 2);
    expect([...buckets]).toEqual([1, 4, 7, 10]);
    expect([...levelBuckets(Float32Array.from([5, 5]), 2, 1)]).toEqual([11]);
    expect([...levelBuckets(Float32Array.from([-5, -5]), 2, 1)]).toEqual([0]);
  });

  it.each([
    // c = ±11/12 and ±1/12 of the way: 200 + (100 − 200) × 11/12 = 108.3 and so on.
    ['the most negative bucket', 0, [108, 63, 17]],
    ['just below zero', 5, [192, 188, 183]],
    ['just above zero', 6, [183, 183, 192]],
    ['the most positive bucket', 11, [17, 17, 108]],
  ])('colours %s from the trace toward its end', (_, j, rgb) => {
    expect(bucketColour(j, [200, 200, 200], [0, 0, 100], [100, 50, 0])).toEqual(rgb);
  });
});

describe('labels and the playhead', () => {
  it.each([
    [8, 1],
    [9, 2],
    [16, 2],
    [17, 4],
  ])('labels every %i-th line of %i', (k, stride) => {
    expect(labelStride(k)).toBe(stride);
  });

  it.each([
    ['none', null, -1],
    ['the first cell', { x: 0, y: 0 }, 0],
    ['the far corner of a layer', { x: 1, y: 1 }, 15],
    ['the last layer', { x: 1, y: 1, z: 1 }, 63],
    ['between cells, to the nearest', { x: 0.4, y: 0.5, z: 0.4 }, 16 + 2 * 4 + 1],
  ])('marks the cell of %s', (_, playhead, cell) => {
    expect(playheadCell(playhead, view3DShape(64, 4, 4))).toBe(cell);
  });
});
