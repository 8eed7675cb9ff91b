// The axis maths of generated rows, grids and volumes, and the shape editor's menus and total line.
import { describe, expect, it } from 'vitest';
import {
  applyFixedCounts,
  axisShape,
  enumerateAxisCells,
  roleStepCount,
  shapeTotal,
  stepOptions,
  type AxisRole,
  type AxisSpec,
  type Dims,
} from './axes';

const axes = (...specs: [string, number][]): AxisSpec[] => specs.map(([role, count]) => ({ role, count }));

describe('axisShape and roleStepCount', () => {
  const three = axes(['time', 64], ['time', 8], ['method', 2]);

  it.each([
    [1, { cols: 64, rows: 1, layers: 1 }, 64, 1],
    [2, { cols: 64, rows: 8, layers: 1 }, 512, 1],
    [3, { cols: 64, rows: 8, layers: 2 }, 512, 2],
  ] as const)('dims %i: only the active axes count', (dims, shape, time, method) => {
    expect(axisShape(dims, three)).toEqual(shape);
    expect(roleStepCount(dims, three, 'time')).toBe(time);
    expect(roleStepCount(dims, three, 'method')).toBe(method);
    expect(roleStepCount(dims, three, 'drive')).toBe(1);
  });

  it('counts a missing axis as one step', () => {
    expect(axisShape(3, axes(['time', 5]))).toEqual({ cols: 5, rows: 1, layers: 1 });
  });
});

describe('enumerateAxisCells', () => {
  it('reads two axes of one role as one timeline, row by row', () => {
    const cells = enumerateAxisCells(2, axes(['time', 64], ['time', 8], ['method', 2]), ['time', 'method']);
    expect(cells).toHaveLength(512);
    expect(cells[2 * 64 + 3]).toEqual({ time: { i: 131, n: 512, p: 131 / 511 }, method: { i: 0, n: 1, p: 0 } });
    expect(cells.map((c) => c.time.i)).toEqual(Array.from({ length: 512 }, (_, k) => k));
  });

  it('walks layers outermost, then rows, then columns, each role on its own axes', () => {
    const cells = enumerateAxisCells(3, axes(['brightness', 3], ['drive', 2], ['brightness', 2]), ['brightness', 'drive']);
    const pick = cells.map((c) => [c.brightness.i, c.drive.i]);
    // Brightness: X fastest (place 1), Z after it (place 3); drive on Y alone.
    expect(pick).toEqual([
      [0, 0],
      [1, 0],
      [2, 0],
      [0, 1],
      [1, 1],
      [2, 1],
      [3, 0],
      [4, 0],
      [5, 0],
      [3, 1],
      [4, 1],
      [5, 1],
    ]);
    expect(cells[11].brightness).toEqual({ i: 5, n: 6, p: 1 });
    expect(cells[11].drive).toEqual({ i: 1, n: 2, p: 1 });
  });

  it('leaves the inactive axes out', () => {
    const cells = enumerateAxisCells(1, axes(['time', 4], ['time', 8]), ['time']);
    expect(cells.map((c) => c.time)).toEqual([0, 1, 2, 3].map((i) => ({ i, n: 4, p: i / 3 })));
  });
});

describe('the shape editor helpers', () => {
  it('offers a count that is not among the choices in its place, once', () => {
    expect(stepOptions(7)).toEqual([2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 24, 32, 48, 64, 96, 128, 256]);
    expect(stepOptions(64)).toEqual([2, 3, 4, 5, 6, 8, 10, 12, 16, 24, 32, 48, 64, 96, 128, 256]);
  });

  it('gives every axis of a role with a fixed count that count, active or not', () => {
    const roles: AxisRole[] = [
      { id: 'time', label: 'Time', hint: '' },
      { id: 'method', label: 'Method', hint: '', fixedCount: 3 },
    ];
    const list = axes(['time', 7], ['method', 2], ['method', 8]);
    const third = list[2];
    applyFixedCounts(list, roles);
    expect(list).toEqual(axes(['time', 7], ['method', 3], ['method', 3]));
    expect(list[2]).toBe(third);
  });

  it.each([
    ['64 frames', 1, axes(['t', 64]), 1024, false],
    ['64 × 8 = 512 frames', 2, axes(['t', 64], ['t', 8]), 1024, false],
    ['64 × 8 × 3 = 1536 frames · more than 1024; use fewer steps', 3, axes(['t', 64], ['t', 8], ['m', 3]), 1024, true],
    ['32 × 32 = 1024 frames', 2, axes(['t', 32], ['t', 32]), 1024, false],
    ['96 frames · more than 64; use fewer steps', 1, axes(['t', 96]), 64, true],
  ] as [string, Dims, AxisSpec[], number, boolean][])('totals “%s”', (text, dims, list, max, over) => {
    expect(shapeTotal(dims, list, max)).toEqual({ text, over });
  });
});
