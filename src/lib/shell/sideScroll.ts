// A row that scrolls sideways when it is too narrow: a mouse wheel, which turns only up and down, moves it too; a
// fade shows at each edge that cuts controls off; and a control that takes the keyboard focus is brought clear of
// the fades.
import { clamp } from '../platform/clamp';

/** How far a wheel step moves a sideways row: its vertical turn when that is the larger, else nothing. */
export function sidewaysStep(deltaX: number, deltaY: number, scrollWidth: number, clientWidth: number): number {
  if (scrollWidth - clientWidth <= 1 || Math.abs(deltaY) <= Math.abs(deltaX)) return 0;
  return deltaY;
}

export function wheelScrollsSideways(node: HTMLElement): { destroy: () => void } {
  const onWheel = (e: WheelEvent): void => {
    // Lines and pages as pixels, near enough for a strip of controls.
    const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? node.clientWidth : 1;
    const step = sidewaysStep(e.deltaX, e.deltaY, node.scrollWidth, node.clientWidth) * unit;
    if (step === 0) return;
    e.preventDefault();
    node.scrollLeft += step;
  };
  // Not passive: a wheel turned over the row scrolls the row, not whatever lies around it.
  node.addEventListener('wheel', onWheel, { passive: false });
  return { destroy: () => node.removeEventListener('wheel', onWheel) };
}

/** The edges of a row past which some of its content lies hidden. */
export interface CutEdges {
  start: boolean;
  end: boolean;
}

// A zoomed page reports fractional scroll positions; a pixel's slack keeps a row scrolled to its end from
// counting as cut.
const slackPx = 1;

/** Which edges of a row hide content, from its scroll position and widths (layout pixels). */
export function cutEdges(scrollLeft: number, scrollWidth: number, clientWidth: number): CutEdges {
  const room = scrollWidth - clientWidth;
  if (room <= slackPx) return { start: false, end: false };
  return { start: scrollLeft > slackPx, end: scrollLeft < room - slackPx };
}

/**
 * The scroll position that shows the span [left, right] of a row's content (layout pixels from the content's start)
 * with `margin` clear at each edge, moving as little as possible; a span wider than the view shows its start.
 */
export function revealScroll(
  scrollLeft: number,
  scrollWidth: number,
  clientWidth: number,
  left: number,
  right: number,
  margin: number,
): number {
  const max = Math.max(0, scrollWidth - clientWidth);
  let to = scrollLeft;
  if (right + margin > scrollLeft + clientWidth) to = right + margin - clientWidth;
  if (left - margin < to) to = left - margin;
  return clamp(to, 0, max);
}

/**
 * Keeps `onedges` told which edges of the row cut content off (on scrolling and on any change of the row's or its
 * controls' size), and scrolls a control that takes the keyboard focus `margin` px clear of the edges, so the fade
 * drawn there never lies over it.
 */
export function showsItsCut(
  node: HTMLElement,
  params: { onedges: (edges: CutEdges) => void; margin: number },
): { update: (p: typeof params) => void; destroy: () => void } {
  let { onedges, margin } = params;
  let last = '';
  const measure = (): void => {
    const edges = cutEdges(node.scrollLeft, node.scrollWidth, node.clientWidth);
    const key = `${edges.start} ${edges.end}`;
    if (key === last) return;
    last = key;
    onedges(edges);
  };
  const onFocus = (e: FocusEvent): void => {
    const target = e.target;
    if (!(target instanceof Element) || target === node) return;
    const row = node.getBoundingClientRect();
    const box = target.getBoundingClientRect();
    // Rectangles are on-screen pixels, which a zoomed root scales; the scroll position is in layout pixels.
    const scale = node.offsetWidth > 0 ? row.width / node.offsetWidth : 1;
    const origin = row.left / scale + node.clientLeft - node.scrollLeft;
    const to = revealScroll(
      node.scrollLeft,
      node.scrollWidth,
      node.clientWidth,
      box.left / scale - origin,
      box.right / scale - origin,
      margin,
    );
    if (Math.abs(to - node.scrollLeft) >= 0.5) node.scrollLeft = to;
    measure();
  };
  const sizes = new ResizeObserver(measure);
  const watchChildren = (): void => {
    sizes.disconnect();
    sizes.observe(node);
    for (const child of node.children) sizes.observe(child);
    measure();
  };
  const children = new MutationObserver(watchChildren);
  children.observe(node, { childList: true });
  watchChildren();
  node.addEventListener('scroll', measure, { passive: true });
  node.addEventListener('focusin', onFocus);
  return {
    update: (p) => {
      ({ onedges, margin } = p);
      last = '';
      measure();
    },
    destroy: () => {
      sizes.disconnect();
      children.disconnect();
      node.removeEventListener('scroll', measure);
      node.removeEventListener('focusin', onFocus);
    },
  };
}
