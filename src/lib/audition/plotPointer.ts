// The pointer and key plumbing the sound panel's SVG plots (envelope, filter) share: plot units, capture, taken keys.

/**
 * The pointer in a plot's own units (`width` × `height`): its share of the plot's box on screen, so any zoom of the
 * page is undone. A box of no size gives 0 on that axis rather than a division by zero.
 */
export function plotPoint(
  plot: Pick<Element, 'getBoundingClientRect'>,
  e: { clientX: number; clientY: number },
  width: number,
  height: number,
): { x: number; y: number } {
  const box = plot.getBoundingClientRect();
  return {
    x: box.width > 0 ? ((e.clientX - box.left) / box.width) * width : 0,
    y: box.height > 0 ? ((e.clientY - box.top) / box.height) * height : 0,
  };
}

/** Captures a drag's pointer for the plot. */
export function capturePointer(plot: Pick<Element, 'setPointerCapture'>, pointerId: number): void {
  try {
    plot.setPointerCapture(pointerId);
  } catch {
    // Refused capture: the drag still works while the pointer stays over the plot.
  }
}

/** Keeps a key a plot's handle acted on from the workspace's own keys (frame selection, delete). */
export function takeKey(e: Pick<KeyboardEvent, 'preventDefault' | 'stopPropagation'>): void {
  e.preventDefault();
  e.stopPropagation();
}
