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

  /** Marks that record which entries are read, as each read of the strip's state array is a signal's. */
  function read(count: number, selected: number, selection: ReadonlySet<number>) {
    const reads: number[] = [];
    const marks = new Proxy(updateMarks([], count, selected, selection), {
      get(target, key, receiver) {
        if (typeof key === 'string' && /^\d+$/.test(key)) reads.push(Number(key));
        return Reflect.get(target, key, receiver);
      },
    });
    return { marks, reads };
  }

  it.each([
    ['no selection', new Set<number>(), 500, 501, [500, 501]],
    ['a kept range', new Set([1, 2, 3]), 2, 3, [2, 3]],
  ])('a step of the current frame with %s reads the two frames alone', (_name, selection, from, to, touched) => {
    const { marks, reads } = read(1024, from, selection);
    const after = updateMarks(marks, 1024, to, selection, { selected: from, selection });
    expect(reads.sort((a, b) => a - b)).toEqual(touched);
    expect([...after]).toEqual(updateMarks([], 1024, to, selection));
  });

  it('marks everything again when the selection itself changed', () => {
    const marks = updateMarks([], 8, 2, new Set());
    const range = new Set([2, 3, 4]);
    expect(updateMarks(marks, 8, 4, range, { selected: 2, selection: new Set() })).toEqual<StripMark[]>([
      plain,
      plain,
      further,
      further,
      current,
      plain,
      plain,
      plain,
    ]);
  });

  it('marks the current frame current and the rest of a range further selected; a new count is a new list', () => {
    const marks = updateMarks([], 6, 4, new Set([2, 3, 4]));
    expect(marks).toEqual<StripMark[]>([plain, plain, further, further, current, plain]);
    const fewer = updateMarks(marks, 3, 0, new Set());
    expect(fewer).not.toBe(marks);
    expect(fewer).toEqual<StripMark[]>([current, plain, plain]);
  });
});
