import { describe, expect, it } from 'vitest';
import { nearestFrame, positionForSelection, positionOfFrame } from './auditionPosition';

const row8 = { cols: 8, rows: 1, layers: 1, layer: 0 };
const grid = { cols: 4, rows: 3, layers: 1, layer: 0 };
const volume = { cols: 3, rows: 2, layers: 5, layer: 2 };

describe('the frame nearest to a position', () => {
  it.each([
    { what: 'row, x 0.37', table: row8, at: [0.37, 0], frame: 3 },
    { what: 'row, the far end', table: row8, at: [1, 0.9], frame: 7 },
    { what: 'one frame', table: { cols: 1, rows: 1, layers: 1, layer: 0 }, at: [0.8, 0.8, 0.8], frame: 0 },
    { what: 'grid', table: grid, at: [0.7, 0.6], frame: 1 * 4 + 2 },
    { what: 'volume without z stays in its layer', table: volume, at: [0.5, 1], frame: 2 * 6 + 3 + 1 },
    { what: 'volume with z', table: volume, at: [0, 0, 0.3], frame: 6 },
    { what: 'a position outside 0..1 stays in the table', table: grid, at: [1.4, -0.2], frame: 3 },
    { what: 'a position that is no number is the first frame, never none', table: grid, at: [NaN, NaN], frame: 0 },
  ])('$what', ({ table, at, frame }) => {
    const [x, y, z] = at;
    expect(nearestFrame(table, x, y, z)).toBe(frame);
  });
});

describe('selection to position', () => {
  it('a selected frame moves the position onto its cell', () => {
    expect(positionForSelection(row8, 5, { x: 0, y: 0, z: 0 })).toEqual({ x: 5 / 7, y: 0, z: 0 });
    expect(positionOfFrame(volume, 2 * 6 + 5)).toEqual({ x: 1, y: 1, z: 0.5 });
  });

  it('a frame already nearest to the position leaves it alone', () => {
    expect(positionForSelection(row8, 3, { x: 0.37, y: 0, z: 0 })).toBeUndefined();
  });

  it('a one-frame table moves the position to 0', () => {
    expect(positionForSelection({ cols: 1, rows: 1, layers: 1, layer: 0 }, 0, { x: 0.3, y: 0, z: 0 })).toBeUndefined();
    expect(positionOfFrame({ cols: 1, rows: 1, layers: 1, layer: 0 }, 0)).toEqual({ x: 0, y: 0, z: 0 });
  });
});
