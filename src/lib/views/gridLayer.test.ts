// The layer slice the workspace hands the grid view.
import { describe, expect, it } from 'vitest';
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

describe('a new state of the same table', () => {
  it.each([
    ['a row or grid', 0, 12],
    ['a layer of a volume', 1, 4],
  ])('%s keeps its lists: only the selection moved', (_name, layer, layerSize) => {
    const before = gridLayer({ frames, keys, selected: 1, selection: new Set([1]), layer, layerSize });
    const after = gridLayer({ frames, keys, selected: 6, selection: new Set([5, 6]), layer, layerSize });
    expect(after.frames).toBe(before.frames);
    expect(after.keys).toBe(before.keys);
  });

  it('a new list of frames, or another layer, is a new slice', () => {
    const before = gridLayer({ frames, keys, selected: 0, selection: new Set(), layer: 1, layerSize: 4 });
    const edited = frames.map((f, i) => (i === 5 ? new Float32Array([50]) : f));
    const after = gridLayer({ frames: edited, keys, selected: 0, selection: new Set(), layer: 1, layerSize: 4 });
    expect(after.frames).not.toBe(before.frames);
    expect(after.frames[1][0]).toBe(50);
    const other = gridLayer({ frames: edited, keys, selected: 0, selection: new Set(), layer: 2, layerSize: 4 });
    expect(other.frames.map((f) => f[0])).toEqual([8, 9, 10, 11]);
  });
});
