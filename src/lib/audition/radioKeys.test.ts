import { describe, expect, it } from 'vitest';
import { radioKey } from './radioKeys';

describe('radio group keys', () => {
  it.each([
    ['ArrowRight', 1, 2],
    ['ArrowDown', 3, 0],
    ['ArrowLeft', 0, 3],
    ['ArrowUp', 2, 1],
    ['Home', 2, 0],
    ['End', 0, 3],
    ['Enter', 1, undefined],
  ])('%s from %s of 4 goes to %s', (key, from, to) => expect(radioKey(key, from, 4)).toBe(to));
});
