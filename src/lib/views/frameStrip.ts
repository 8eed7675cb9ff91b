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

/**
 * The frames whose buttons reach within `marginPx` of a view `viewWidth` wide now scrolled to `scrollLeft`, as the
 * first and last index (`last < first` when none do). Worked out from the geometry, so the strip knows which of its
 * frames a person can see in the very frame it scrolls, before the browser has laid out or painted any of them.
 */
export function nearFrames(scrollLeft: number, viewWidth: number, count: number, marginPx: number): { first: number; last: number } {
  // Button i covers [6 + 91 i, 6 + 91 i + 88): it is near when it ends after the near area's start and begins
  // before its end.
  const from = scrollLeft - marginPx;
  const to = scrollLeft + viewWidth + marginPx;
  const first = Math.max(0, Math.floor((from - stripPadding - frameWidth) / framePitch) + 1);
  const last = Math.min(count - 1, Math.ceil((to - stripPadding) / framePitch) - 1);
  return { first, last };
}

/**
 * `near` (one flag per frame) flagged for the frames first to last alone: `near` itself with only the entries that
 * change written, or a new list when the count changed. `from` is the range `near` was flagged for, when known:
 * then only the entries of the two ranges are read, however long the table.
 */
export function updateNear(
  near: boolean[],
  count: number,
  range: { first: number; last: number },
  from?: { first: number; last: number },
): boolean[] {
  const inRange = (i: number) => i >= range.first && i <= range.last;
  if (near.length !== count) return Array.from({ length: count }, (_, i) => inRange(i));
  const write = (i: number) => {
    const flag = inRange(i);
    if (near[i] !== flag) near[i] = flag;
  };
  if (from) {
    for (let i = Math.max(0, from.first); i <= Math.min(count - 1, from.last); i++) write(i);
    for (let i = Math.max(0, range.first); i <= Math.min(count - 1, range.last); i++) write(i);
  } else {
    for (let i = 0; i < count; i++) write(i);
  }
  return near;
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
