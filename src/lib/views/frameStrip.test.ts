// The span boxes over the strip and the chip texts and titles by state.
import { describe, expect, it } from 'vitest';
import { defaultTransition, type Span, type SpanState, type Transition } from '../document/transitions.svelte';
import { chipFillsAtOnce, chipText, chipTitle, scrollToShow, spanBox } from './frameStrip';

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
