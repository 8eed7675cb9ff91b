import { describe, expect, it } from 'vitest';
import { cutEdges, revealScroll, sidewaysStep } from './sideScroll';

describe('a sideways row', () => {
  it.each([
    ['fits', 0, 500, 500, { start: false, end: false }],
    ['overflows by less than a pixel (a zoomed page rounds)', 0, 500.6, 500, { start: false, end: false }],
    ['overflows, scrolled to its start', 0, 800, 500, { start: false, end: true }],
    ['overflows, scrolled part way', 120, 800, 500, { start: true, end: true }],
    ['overflows, scrolled to its end', 300, 800, 500, { start: true, end: false }],
    ['overflows, scrolled to a fractional end', 299.4, 800, 500, { start: true, end: false }],
  ])('that %s shows its cut edges', (_, scrollLeft, scrollWidth, clientWidth, edges) => {
    expect(cutEdges(scrollLeft, scrollWidth, clientWidth)).toEqual(edges);
  });

  // A 500 px view of 1,000 px of controls, with 30 px kept clear of each edge.
  it.each([
    ['already clear of both edges', 100, 200, 300, 100],
    ['under the right edge’s fade', 0, 440, 480, 10],
    ['past the right edge', 0, 700, 760, 290],
    ['the last control, at the end', 0, 940, 1000, 500],
    ['under the left edge’s fade', 300, 310, 350, 280],
    ['the first control, at the start', 300, 0, 40, 0],
    ['wider than the view: its start', 0, 600, 1200, 500],
  ])('scrolls a focused control %s into view', (_, scrollLeft, left, right, to) => {
    expect(revealScroll(scrollLeft, 1000, 500, left, right, 30)).toBe(to);
  });

  it.each([
    ['a vertical turn on a row that overflows', 0, 40, 800, 500, 40],
    ['a sideways turn, which the engine scrolls itself', 40, 10, 800, 500, 0],
    ['a row that fits', 0, 40, 500, 500, 0],
  ])('moves by %s', (_, dx, dy, scrollWidth, clientWidth, step) => {
    expect(sidewaysStep(dx, dy, scrollWidth, clientWidth)).toBe(step);
  });
});
