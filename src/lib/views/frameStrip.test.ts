// The span boxes over the strip and the chip texts and titles by state.
import { describe, expect, it } from 'vitest';
import { defaultTransition, type Span, type SpanState, type Transition } from '../document/transitions.svelte';
import { chipFillsAtOnce, chipText, chipTitle, nearFrames, scrollToShow, spanBox, updateNear } from './frameStrip';

const span = (a: number, b: number, state: SpanState, transition: Partial<Transition> = {}): Span => ({
  a,
  b,
  state,
  transition: { ...defaultTransition, ...transition },
});

describe('spanBox', () => {
  it.each([
    // Keys at frames 1 and 5: the box covers frames 2 to 4 exactly, less the last gap.
    [0, 4, 97, 270],
    [0, 2, 97, 88],
    [10, 13, 6 + 11 * 91, 179],
  ])('keys %d and %d', (a, b, left, width) => {
    expect(spanBox(a, b)).toEqual({ left, width });
  });
});

describe('scrollToShow', () => {
  // Frame i's button spans 6 + 91 i to 6 + 91 i + 88.
  it.each([
    ['shown whole: no scroll', 2, 0, 400, undefined],
    ['past the right edge: its right edge to the view’s', 5, 0, 400, 6 + 5 * 91 + 88 - 400],
    ['before the left edge: its left edge to the view’s', 3, 1000, 400, 6 + 3 * 91],
    ['cut at the left edge', 10, 6 + 10 * 91 + 40, 400, 6 + 10 * 91],
    ['the last of 1,024 far off', 1023, 0, 1200, 6 + 1023 * 91 + 88 - 1200],
    ['a view narrower than a button, covered by it', 4, 6 + 4 * 91 + 10, 50, undefined],
  ])('%s', (_name, i, scrollLeft, viewWidth, to) => {
    expect(scrollToShow(i, scrollLeft, viewWidth)).toBe(to);
  });
});

describe('nearFrames', () => {
  // Frame i's button spans 6 + 91 i to 6 + 91 i + 88.
  it.each([
    ['the start, no margin', 0, 400, 1024, 0, 0, 4],
    ['a button ending exactly at the view’s left edge is out', 6 + 3 * 91 + 88, 400, 1024, 0, 4, 8],
    ['a button starting exactly at the view’s right edge is out', 0, 6 + 5 * 91, 1024, 0, 0, 4],
    ['a margin reaches either side', 6 + 100 * 91, 400, 1024, 200, 97, 106],
    ['clamped to the table at its end', 6 + 1020 * 91, 1200, 1024, 740, 1011, 1023],
    ['a view wider than the table', 0, 5000, 3, 0, 0, 2],
  ])('%s', (_name, scrollLeft, viewWidth, count, margin, first, last) => {
    expect(nearFrames(scrollLeft, viewWidth, count, margin)).toEqual({ first, last });
  });

  it('gives no frames for an empty table', () => {
    const { first, last } = nearFrames(0, 400, 0, 200);
    expect(last).toBeLessThan(first);
  });
});

describe('updateNear', () => {
  const flags = (count: number, first: number, last: number) => Array.from({ length: count }, (_, i) => i >= first && i <= last);

  it.each([
    ['a step forward', { first: 10, last: 20 }, { first: 14, last: 24 }],
    ['a jump past the old range', { first: 10, last: 20 }, { first: 500, last: 510 }],
    ['a jump back to the start', { first: 900, last: 910 }, { first: 0, last: 8 }],
  ])('%s: flags exactly the new range, writing only the entries that change', (_name, from, range) => {
    const near = flags(1024, from.first, from.last);
    const written = new Set<number>();
    const watched = new Proxy(near, {
      set(target, key, value) {
        written.add(Number(key));
        return Reflect.set(target, key, value);
      },
    });
    const result = updateNear(watched, 1024, range, from);
    expect(result).toBe(watched);
    expect([...result]).toEqual(flags(1024, range.first, range.last));
    const changed = flags(1024, 0, 1023)
      .map((_, i) => i)
      .filter((i) => flags(1024, from.first, from.last)[i] !== flags(1024, range.first, range.last)[i]);
    expect([...written].sort((a, b) => a - b)).toEqual(changed);
  });

  it('makes a new list for another count, and flags every entry without a known range', () => {
    expect(updateNear(flags(4, 0, 3), 6, { first: 2, last: 3 })).toEqual(flags(6, 2, 3));
    expect(updateNear(flags(6, 0, 5), 6, { first: 1, last: 2 })).toEqual(flags(6, 1, 2));
  });
});

describe('chips', () => {
  it.each([
    ['empty', span(0, 4, 'empty'), 'Fill', 'Fill frames 1 to 5 by morphing between the keyframes', true],
    ['stale', span(2, 9, 'stale'), 'Refill', 'A keyframe changed: refill frames 3 to 10', true],
    ['edited', span(0, 4, 'edited'), 'Edited', 'Frames between frames 1 to 5 were edited by hand · click for the transition', false],
    [
      'filled, spectral and even',
      span(0, 4, 'filled'),
      'Spectral · Even',
      'Transition between frames 1 to 5 · click to change its timing and style',
      false,
    ],
    [
      'filled, crossfade easing in',
      span(0, 4, 'filled', { style: 'crossfade', curve: 'in' }),
      'Crossfade · Ease in',
      undefined,
      false,
    ],
    ['filled, easing out', span(0, 4, 'filled', { curve: 'out' }), 'Spectral · Ease out', undefined, false],
    ['filled, S-curve', span(0, 4, 'filled', { curve: 's' }), 'Spectral · S-curve', undefined, false],
  ])('%s', (_name, s, text, title, fills) => {
    expect(chipText(s)).toBe(text);
    if (title) expect(chipTitle(s)).toBe(title);
    expect(chipFillsAtOnce(s)).toBe(fills);
  });
});
