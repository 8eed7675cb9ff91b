// The frame strip's geometry and the texts of its transition chips. The strip's CSS and these numbers rely on
// each other: buttons 88 px wide with 3 px gaps after 6 px of padding.
import type { Span, TransitionCurve } from '../document/transitions.svelte';

/** The list's left padding and one frame's pitch: an 88 px button and a 3 px gap. */
export const stripPadding = 6;
export const framePitch = 91;

/** The span's box: exactly over the frames strictly between its keyframes. */
export function spanBox(a: number, b: number): { left: number; width: number } {
  return { left: stripPadding + (a + 1) * framePitch, width: (b - a - 1) * framePitch - 3 };
}

/** One frame button's width: the pitch less the gap. */
export const frameWidth = framePitch - 3;

/**
 * Where the list must scroll to bring frame i fully into a view `viewWidth` wide now scrolled to `scrollLeft`, the
 * least distance either way (an edge of the button at the view's edge); undefined when it shows whole already or
 * is wider than the view and covers it. Worked out from the strip's geometry, so following the playhead asks the
 * browser for no layout of the list.
 */
export function scrollToShow(i: number, scrollLeft: number, viewWidth: number): number | undefined {
  const left = stripPadding + i * framePitch;
  const right = left + frameWidth;
  if (left >= scrollLeft && right <= scrollLeft + viewWidth) return undefined;
  if (left < scrollLeft && right > scrollLeft + viewWidth) return undefined;
  return left < scrollLeft ? left : right - viewWidth;
}

export const curveLabels: Readonly<Record<TransitionCurve, string>> = Object.freeze({
  linear: 'Even',
  in: 'Ease in',
  out: 'Ease out',
  s: 'S-curve',
});

const framesOf = (span: Pick<Span, 'a' | 'b'>) => `frames ${span.a + 1} to ${span.b + 1}`;

/** The chip's text; an empty span's chip draws its "+" apart, so this is only what follows it. */
export function chipText(span: Span): string {
  switch (span.state) {
    case 'empty':
      return 'Fill';
    case 'stale':
      return 'Refill';
    case 'edited':
      return 'Edited';
    case 'filled':
      return `${span.transition.style === 'spectral' ? 'Spectral' : 'Crossfade'} · ${curveLabels[span.transition.curve]}`;
  }
}

export function chipTitle(span: Span): string {
  switch (span.state) {
    case 'empty':
      return `Fill ${framesOf(span)} by morphing between the keyframes`;
    case 'stale':
      return `A keyframe changed: refill ${framesOf(span)}`;
    case 'edited':
      return `Frames between ${framesOf(span)} were edited by hand · click for the transition`;
    case 'filled':
      return `Transition between ${framesOf(span)} · click to change its timing and style`;
  }
}

/** What a chip click does: empty and stale spans fill at once, the others open (or close) the popover. */
export const chipFillsAtOnce = (span: Pick<Span, 'state'>): boolean => span.state === 'empty' || span.state === 'stale';
