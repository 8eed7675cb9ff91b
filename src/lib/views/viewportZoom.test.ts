import { describe, expect, it } from 'vitest';
import { pinchViewport, wheelViewport } from './viewportZoom';

describe('wheel zoom', () => {
  it.each([
    ['in to the limit', 4, 3, 8],
    ['out to the limit', 2, 1 / 10, 0.5],
  ])('stops %s', (_, scale, factor, limit) => {
    expect(wheelViewport({ scale, panX: 0, panY: 0 }, factor, 10, 10).scale).toBe(limit);
  });

  it('keeps the point under the pointer, and zooming back at the same place returns to the same pans', () => {
    const start = { scale: 1.5, panX: 12, panY: -7 };
    const ux = 80;
    const uy = -40;
    const zoomed = wheelViewport(start, Math.exp(0.3), ux, uy);
    // The model point shown at u before the zoom: (u − pan) / scale from the centre.
    expect((ux - zoomed.panX) / zoomed.scale).toBeCloseTo((ux - start.panX) / start.scale, 9);
    expect((uy - zoomed.panY) / zoomed.scale).toBeCloseTo((uy - start.panY) / start.scale, 9);
    const back = wheelViewport(zoomed, Math.exp(-0.3), ux, uy);
    expect(back.scale).toBeCloseTo(start.scale, 12);
    expect(back.panX).toBeCloseTo(start.panX, 9);
    expect(back.panY).toBeCloseTo(start.panY, 9);
  });
});

describe('pinch', () => {
  const start = { distance: 100, midX: 20, midY: 10, viewport: { scale: 2, panX: 5, panY: -5 } };

  it.each([
    ['spreading', 150, 20, 10, { scale: 3, panX: 20 - 15 * 1.5, panY: 10 - 15 * 1.5 }],
    ['moving without spreading', 100, 50, 0, { scale: 2, panX: 5 + 30, panY: -5 - 10 }],
    ['spreading far past the limit', 1000, 20, 10, { scale: 8, panX: 20 - 15 * 4, panY: 10 - 15 * 4 }],
  ])('%s', (_, distance, x, y, expected) => {
    const v = pinchViewport(start, distance, x, y);
    expect(v.scale).toBeCloseTo(expected.scale, 12);
    expect(v.panX).toBeCloseTo(expected.panX, 9);
    expect(v.panY).toBeCloseTo(expected.panY, 9);
  });
});
