// The table's frame order: column fastest, then row, then layer, both ways round.
import { describe, expect, it } from 'vitest';
import { cellCoords } from './keyFill';
import { cellIndex } from './tableShape';

describe('cellIndex', () => {
  it.each([
    { name: 'the first cell', x: 0, y: 0, z: 0, cols: 4, rows: 2, index: 0 },
    { name: 'along a row', x: 3, y: 0, z: 0, cols: 4, rows: 2, index: 3 },
    { name: 'the next row', x: 1, y: 1, z: 0, cols: 4, rows: 2, index: 5 },
    { name: 'the next layer', x: 1, y: 1, z: 1, cols: 4, rows: 2, index: 13 },
    { name: 'one row of a 1-D table', x: 6, y: 0, z: 0, cols: 7, rows: 1, index: 6 },
    { name: 'a column of layers', x: 0, y: 0, z: 2, cols: 1, rows: 1, index: 2 },
  ])('$name: ($x, $y, $z) of $cols × $rows is $index', ({ x, y, z, cols, rows, index }) => {
    expect(cellIndex(x, y, z, cols, rows)).toBe(index);
  });

  it('visits every index of a 3 × 2 × 4 table once, in order, and cellCoords undoes it', () => {
    const [cols, rows, layers] = [3, 2, 4];
    const seen: number[] = [];
    for (let z = 0; z < layers; z++)
      for (let y = 0; y < rows; y++)
        for (let x = 0; x < cols; x++) {
          const i = cellIndex(x, y, z, cols, rows);
          seen.push(i);
          expect(cellCoords(i, cols, rows)).toEqual({ x, y, z });
        }
    expect(seen).toEqual(Array.from({ length: cols * rows * layers }, (_, i) => i));
  });
});
