// Key-sorted JSON: same text for reordered records, and JSON.stringify's treatment of everything else.
import { describe, expect, it } from 'vitest';
import { stableJson } from './stableJson';

describe('stableJson', () => {
  it('gives one text for records whose keys come in another order, at every depth', () => {
    const a = { osc: { shape: 'saw', level: 0.5 }, mod: [{ to: 'pos', depth: 1 }], gain: 2 };
    const b = { gain: 2, mod: [{ depth: 1, to: 'pos' }], osc: { level: 0.5, shape: 'saw' } };
    expect(stableJson(a)).toBe(stableJson(b));
    expect(stableJson(a)).toBe('{"gain":2,"mod":[{"depth":1,"to":"pos"}],"osc":{"level":0.5,"shape":"saw"}}');
  });

  it('orders keys by code units, integer-like keys included', () => {
    expect(stableJson({ '9': 1, '10': 2, b: 3, B: 4, é: 5 })).toBe('{"10":2,"9":1,"B":4,"b":3,"é":5}');
  });

  it('keeps array order and tells different values apart', () => {
    expect(stableJson([3, 1, 2])).toBe('[3,1,2]');
    expect(stableJson({ a: [1, 2] })).not.toBe(stableJson({ a: [2, 1] }));
  });

  // Whatever JSON.stringify makes of a value without objects to sort, stableJson makes too.
  it.each([
    ['text with quotes', 'a "b"\n'],
    ['a number', -1.5e-7],
    ['null', null],
    ['a date', new Date(Date.UTC(2024, 0, 2))],
    ['undefined and functions inside', { a: undefined, f: () => 1, list: [undefined, () => 1] }],
    ['non-finite numbers', [Number.NaN, Number.POSITIVE_INFINITY]],
  ])('matches JSON.stringify for %s', (_, value) => {
    expect(stableJson(value)).toBe(JSON.stringify(value));
  });
});
