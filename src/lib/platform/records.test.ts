// Which values the two record guards let through.
import { describe, expect, it } from 'vitest';
import { isRecord, isRecordOrArray } from './records';

describe('isRecord and isRecordOrArray', () => {
  it.each<{ name: string; v: unknown; record: boolean; orArray: boolean }>([
    { name: 'a plain object', v: { a: 1 }, record: true, orArray: true },
    { name: 'an empty object', v: {}, record: true, orArray: true },
    { name: 'an object without a prototype', v: Object.create(null) as object, record: true, orArray: true },
    { name: 'an array', v: [1, 2], record: false, orArray: true },
    { name: 'null', v: null, record: false, orArray: false },
    { name: 'undefined', v: undefined, record: false, orArray: false },
    { name: 'a number', v: 3, record: false, orArray: false },
    { name: 'a text', v: 'text', record: false, orArray: false },
    { name: 'a function', v: () => 1, record: false, orArray: false },
  ])('$name: record $record, record or array $orArray', ({ v, record, orArray }) => {
    expect(isRecord(v)).toBe(record);
    expect(isRecordOrArray(v)).toBe(orArray);
  });
});
