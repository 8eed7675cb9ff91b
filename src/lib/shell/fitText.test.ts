// The overflow rule behind the tight class of headers.
import { describe, expect, it } from 'vitest';
import { overflows } from './fitText';

describe('overflows', () => {
  it.each([
    ['fits', 300, 300, false],
    ['1 px over is rounding', 301, 300, false],
    ['2 px over', 302, 300, true],
    ['fractional 1.5 px over', 301.5, 300, true],
  ])('%s', (_name, scroll, client, expected) => {
    expect(overflows(scroll, client)).toBe(expected);
  });
});
