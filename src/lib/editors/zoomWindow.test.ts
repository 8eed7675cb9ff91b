// The zoom window's arithmetic and the handle list edits the frame editor makes.
import { afterEach, describe, expect, it } from 'vitest';
import { insertHandle, moveHandle } from './handleEdits';
import { isZoomed, panZoom, resetZoom, zoomAt, zoomWindow } from './zoomWindow.svelte';

afterEach(() => resetZoom());

describe('zoom window', () => {
  it.each<[string, () => void, number, number]>([
    ['zooming in keeps the anchor under its pixel', () => zoomAt(0.5, 0.25), 0.125, 0.625],
    ['zooming in stops at 1/512 of the cycle', () => zoomAt(1e-6, 0.5), 0.5 - 0.5 / 512, 0.5 + 0.5 / 512],
    ['zooming out at the end keeps the window in the cycle', () => (zoomAt(0.25, 0), panZoom(3), zoomAt(2, 0.75)), 0.5, 1],
    ['zooming out stops at the whole cycle', () => (zoomAt(0.25, 0.5), zoomAt(100, 0.1)), 0, 1],
    ['panning the whole cycle does nothing', () => panZoom(0.3), 0, 1],
    ['panning moves by the span and stops at the end', () => (zoomAt(0.25, 0), panZoom(1), panZoom(10)), 0.75, 1],
  ])('%s', (_name, act, x0, x1) => {
    act();
    expect(zoomWindow.x0).toBeCloseTo(x0, 12);
    expect(zoomWindow.x1).toBeCloseTo(x1, 12);
  });

  it('counts as zoomed below a span of 0.999', () => {
    zoomAt(0.9991, 0);
    expect(isZoomed()).toBe(false);
    zoomAt(0.998, 0);
    expect(isZoomed()).toBe(true);
    resetZoom();
    expect(isZoomed()).toBe(false);
  });
});

describe('handle edits', () => {
  const handles = () => [
    { x: 0.1, v: 1 },
    { x: 0.5, v: 2 },
  ];

  it.each([
    ['in order between two handles', 0.3, 1, 0.3],
    ['after the last handle', 0.8, 2, 0.8],
    ['moved right off a taken place', 0.5, 2, 0.502],
    ['at the end of the cycle even when taken', 0.9999, 3, 0.9999],
  ])('inserts %s', (_name, x, index, placed) => {
    const list = handles();
    if (x === 0.9999) list.push({ x: 0.9999, v: 3 });
    expect(insertHandle(list, x, 7)).toBe(index);
    expect(list[index].x).toBeCloseTo(placed, 12);
    expect(list.map((h) => h.x)).toEqual([...list.map((h) => h.x)].sort((a, b) => a - b));
  });

  it.each([
    ['within its neighbours', 0, 0.05, 0.05],
    ['never past the next handle', 0, 0.9, 0.498],
    ['never before lo for the first handle', 0, -1, 0.02],
    ['never beyond hi for the last handle', 1, 2, 0.7],
  ])('moves a handle %s', (_name, i, x, placed) => {
    const list = handles();
    expect(moveHandle(list, i, x, 9, 0.02, 0.7)).toBeCloseTo(placed, 12);
    expect(list[i]).toEqual({ x: placed, v: 9 });
  });
});
