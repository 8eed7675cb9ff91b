import { describe, expect, it } from 'vitest';
import { affineThrough, heatMapImage } from './heatMap3D';

describe('the heat map', () => {
  const colours = { zero: [0, 0, 0], trace: [200, 100, 0], positive: [0, 250, 0], negative: [0, 0, 250] } as const;
  const pixel = (img: ReturnType<typeof heatMapImage>, t: number, row: number) => [
    ...img.data.slice((row * img.width + t) * 4, (row * img.width + t) * 4 + 4),
  ];

  it('lays ridges’ frames bottom up, 256 pixels across, toward the trace by (v + 1) / 2', () => {
    const frames = [Float32Array.from({ length: 4 }, () => -1), Float32Array.from([1, 0, 2, -3])];
    const img = heatMapImage(frames, { mode: 'ridges', cols: 2, rows: 1 }, 2, false, colours);
    expect([img.width, img.height]).toEqual([256, 2]);
    // The last frame on the top row: phase 0 is sample 0 (1 / 2 → 0.75 of the way), phase 0.5 is sample 2.
    expect(pixel(img, 0, 0)).toEqual([150, 75, 0, 255]);
    expect(pixel(img, 128, 0)).toEqual([200, 100, 0, 255]);
    expect(pixel(img, 255, 0)).toEqual([0, 0, 0, 255]);
    // The first frame at −1 / 2 → a quarter.
    expect(pixel(img, 10, 1)).toEqual([50, 25, 0, 255]);
  });

  it('lays a grid’s rows top down, a = max(8, 256 / C) pixels per column, by level colours', () => {
    const frames = Array.from({ length: 4 }, (_, i) => Float32Array.from({ length: 8 }, () => [0.5, -1, 1, -0.5][i]));
    const img = heatMapImage(frames, { mode: 'grid', cols: 2, rows: 2 }, 1, true, colours);
    expect([img.width, img.height]).toEqual([256, 2]);
    expect(pixel(img, 0, 0)).toEqual([0, 125, 0, 255]);
    expect(pixel(img, 128, 0)).toEqual([0, 0, 250, 255]);
    expect(pixel(img, 200, 1)).toEqual([0, 0, 125, 255]);
    expect(
      heatMapImage(
        Array.from({ length: 64 }, () => new Float32Array(4)),
        { mode: 'grid', cols: 64, rows: 1 },
        1,
        true,
        colours,
      ).width,
    ).toBe(512);
  });

  it('maps the image’s corners onto the three floor points', () => {
    const [a, b, c, d, e, f] = affineThrough(256, 4, [10, 20], [110, 40], [30, 80]);
    const map = (x: number, y: number) => [a * x + c * y + e, b * x + d * y + f];
    expect(map(0, 0)).toEqual([10, 20]);
    expect(map(256, 0)).toEqual([110, 40]);
    expect(map(0, 4)).toEqual([30, 80]);
  });
});
