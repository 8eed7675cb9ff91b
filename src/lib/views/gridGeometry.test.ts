// The grid's hit geometry, position mapping and click-versus-drag, on small grids whose numbers are easy to check.
import { describe, expect, it } from 'vitest';
import {
  GridPress,
  cellOrigin,
  gridLayout,
  hitGrid,
  keyDiamondSize,
  lineSelected,
  pointPosition,
  positionPoint,
} from './gridGeometry';

// 4 × 2 cells on 18 + 3 + 4 × (40 + 3) = 193 by 15 + 3 + 2 × (30 + 3) = 84: cells 40 × 30 with headers.
const withHeaders = gridLayout(193, 84, 4, 2, true);
// The same cells without headers: 175 by 69.
const plain = gridLayout(175, 69, 4, 2, false);

describe('gridLayout', () => {
  it.each([
    ['with headers', withHeaders, 18, 15],
    ['without headers', plain, 0, 0],
  ])('%s: cells are 40 × 30 and start 3 px inside the headers', (_name, g, hw, hh) => {
    expect([g.hw, g.hh, g.cw, g.ch]).toEqual([hw, hh, 40, 30]);
    expect(cellOrigin(g, 0, 0)).toEqual({ x: hw + 3, y: hh + 3 });
    expect(cellOrigin(g, 3, 1)).toEqual({ x: hw + 3 + 3 * 43, y: hh + 3 + 33 });
  });

  it('keeps fractional cell sizes', () => {
    expect(gridLayout(100, 50, 3, 1, false).cw).toBeCloseTo((100 - 12) / 3, 12);
  });
});

describe('hitGrid', () => {
  it.each([
    ['the corner', withHeaders, 5, 5, { kind: 'all', index: 0 }],
    ['the corner’s last pixel', withHeaders, 17.9, 14.9, { kind: 'all', index: 0 }],
    ['the first column number', withHeaders, 40, 7, { kind: 'col', index: 0 }],
    // The gap between columns 1 and 2 is x 61..64; the hit area of column 2 starts 1.5 px in, at 62.5.
    ['the gap between column numbers, left half', withHeaders, 62, 7, { kind: 'col', index: 0 }],
    ['the gap between column numbers, right half', withHeaders, 63, 7, { kind: 'col', index: 1 }],
    ['the last column number', withHeaders, 190, 7, { kind: 'col', index: 3 }],
    ['past the last column number', withHeaders, 193 + 10, 7, null],
    ['the second row number', withHeaders, 9, 60, { kind: 'row', index: 1 }],
    ['below the last row number', withHeaders, 9, 90, null],
    ['the first cell', withHeaders, 30, 30, { kind: 'cell', index: 0 }],
    ['the first pixel past the headers', withHeaders, 18, 15, null],
    ['the cell at column 3, row 1', withHeaders, 170, 70, { kind: 'cell', index: 7 }],
    ['no headers: the first cell', plain, 10, 10, { kind: 'cell', index: 0 }],
    ['no headers: within 1.5 px of the left edge', plain, 1, 10, null],
    ['no headers: within 1.5 px of the top edge', plain, 10, 1.4, null],
    ['no headers: the top-left corner is a cell, not “all”', plain, 2, 2, { kind: 'cell', index: 0 }],
    ['no headers: right of the last column', plain, 175 + 5, 10, null],
    ['no headers: below the last row', plain, 10, 69 + 5, null],
  ])('%s', (_name, g, x, y, expected) => {
    expect(hitGrid(g, x, y)).toEqual(expected);
  });
});

describe('the audition position', () => {
  it.each([
    ['the first cell’s centre', 0, 0, 21 + 20, 18 + 15],
    ['the last cell’s centre', 1, 1, 21 + 3 * 43 + 20, 18 + 33 + 15],
    ['half way', 0.5, 0.5, 21 + 20 + 1.5 * 43, 18 + 15 + 16.5],
  ])('%s', (_name, px, py, x, y) => {
    const p = positionPoint(withHeaders, px, py);
    expect(p.x).toBeCloseTo(x, 9);
    expect(p.y).toBeCloseTo(y, 9);
    const back = pointPosition(withHeaders, p.x, p.y);
    expect(back.x).toBeCloseTo(px, 9);
    expect(back.y).toBeCloseTo(py, 9);
  });

  it.each([
    ['left of the first centre', -50, -50, 0, 0],
    ['right of the last centre', 500, 500, 1, 1],
  ])('clamps %s', (_name, x, y, px, py) => {
    expect(pointPosition(withHeaders, x, y)).toEqual({ x: px, y: py });
  });

  it('a 1 × 1 grid maps every point to 0 and the position to the cell’s centre', () => {
    const one = gridLayout(106, 46, 1, 1, false);
    expect(pointPosition(one, 90, 40)).toEqual({ x: 0, y: 0 });
    expect(positionPoint(one, 0.7, 0.3)).toEqual({ x: 53, y: 23 });
  });
});

describe('lineSelected', () => {
  it.each([
    ['a column of the current cell and a selected one', 'col', 1, 1, [5], true],
    ['a column with one cell left out', 'col', 1, 1, [], false],
    ['a row wholly in the selection', 'row', 1, 0, [4, 5, 6, 7], true],
    ['a row missing its last cell', 'row', 1, 0, [4, 5, 6], false],
  ] as const)('%s', (_name, kind, n, selected, multi, expected) => {
    expect(lineSelected(plain, kind, n, selected, new Set(multi))).toBe(expected);
  });
});

it.each([
  [14, 3.5],
  [35, 5],
  [100, 6],
])('the key diamond of a cell %d px high has half-size %d', (ch, k) => {
  expect(keyDiamondSize(ch)).toBe(k);
});

describe('GridPress', () => {
  it.each([
    ['no move', [], true],
    ['3 px is still a click', [[3, 0]], true],
    ['a diagonal under 4 px', [[2.8, 2.8]], true],
    ['4 px is a drag', [[4, 0]], false],
    [
      'a drag that comes back is still a drag',
      [
        [0, 6],
        [0, 0],
      ],
      false,
    ],
  ] as const)('%s', (_name, moves, click) => {
    const press = new GridPress();
    press.press(100, 100);
    const dragging = moves.map(([dx, dy]) => press.move(100 + dx, 100 + dy));
    expect(dragging.at(-1) ?? false).toBe(!click);
    expect(press.release()).toBe(click);
    expect(press.active).toBe(false);
  });

  it('a cancelled press is no click, and moves after it do nothing', () => {
    const press = new GridPress();
    press.press(0, 0);
    press.cancel();
    expect(press.move(50, 50)).toBe(false);
    expect(press.release()).toBe(false);
  });
});
