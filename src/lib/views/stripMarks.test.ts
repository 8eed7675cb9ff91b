// The strip's marks: a selection change writes the entries of the frames whose mark changed, and only those.
import { describe, expect, it } from 'vitest';
import { current, further, plain, updateMarks, type StripMark } from './stripMarks';

/** Marks of `count` frames that record which entries are written, as the strip's state array signals them. */
function watched(count: number, selected: number, selection: Iterable<number>) {
  const written: number[] = [];
  const marks = new Proxy(updateMarks([], count, selected, new Set(selection)), {
    set(target, key, value) {
      written.push(Number(key));
      return Reflect.set(target, key, value);
    },
  });
  return { marks, written };
}

describe('updateMarks', () => {
  it.each([
    ['a step of the current frame: the one it left and the one it reached', 1024, 0, [0], 1, [1], [0, 1]],
    ['the same selection again: none', 64, 5, [5], 5, [5], []],
    ['Select all from frame 1: every other frame', 4, 0, [0], 0, [0, 1, 2, 3], [1, 2, 3]],
    ['the current frame moving inside a range: the two', 6, 2, [1, 2, 3], 3, [1, 2, 3], [2, 3]],
  ])('%s', (_name, count, fromSelected, fromSelection, selected, selection, writes) => {
    const { marks, written } = watched(count, fromSelected, fromSelection);
    expect(updateMarks(marks, count, selected, new Set(selection))).toBe(marks);
    expect(written).toEqual(writes);
  });

  it('marks the current frame current and the rest of a range further selected; a new count is a new list', () => {
    const marks = updateMarks([], 6, 4, new Set([2, 3, 4]));
    expect(marks).toEqual<StripMark[]>([plain, plain, further, further, current, plain]);
    const fewer = updateMarks(marks, 3, 0, new Set());
    expect(fewer).not.toBe(marks);
    expect(fewer).toEqual<StripMark[]>([current, plain, plain]);
  });
});
