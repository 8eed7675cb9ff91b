// The layer slice the workspace hands the grid view.
import { expect, it } from 'vitest';
import { gridLayer } from './gridLayer';

const frames = Array.from({ length: 12 }, (_, i) => new Float32Array([i]));
const keys = frames.map((_, i) => i % 5 === 0);

it.each([
  ['a grid: the whole table', 0, 12, 3, [3, 4, 11], 0, 12, 3, [4, 11]],
  ['the second layer of a volume', 1, 4, 5, [5, 6, 1, 9], 4, 4, 1, [2]],
  ['the selection left in another layer', 2, 4, 0, [0, 9], 8, 4, -1, [1]],
])('%s', (_name, layer, layerSize, selected, selection, start, count, localSelected, multi) => {
  const view = gridLayer({ frames, keys, selected, selection: new Set(selection), layer, layerSize });
  expect(view.start).toBe(start);
  expect(view.frames.map((f) => f[0])).toEqual(Array.from({ length: count }, (_, k) => start + k));
  expect(view.keys).toEqual(keys.slice(start, start + count));
  expect(view.selected).toBe(localSelected);
  expect([...view.multi].sort((a, b) => a - b)).toEqual(multi);
});
