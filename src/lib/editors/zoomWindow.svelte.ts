// The zoom window: which part of the cycle the frame editors show. One for the page, shared by every frame
// editor; not stored, and kept when another frame or table is shown.
import { clamp } from '../platform/clamp';

export interface ZoomWindow {
  /** Left edge of the visible part, as a fraction of the cycle. */
  x0: number;
  /** Right edge. */
  x1: number;
}

/** The deepest zoom: 1/512 of the cycle, 4 samples of a 2048-sample frame. */
export const minZoomSpan = 1 / 512;

export const zoomWindow: ZoomWindow = $state({ x0: 0, x1: 1 });

/** Below 0.999 rather than 1, so rounding after a zoom out does not leave a "zoomed" readout at 1.0×. */
export function isZoomed(): boolean {
  return zoomWindow.x1 - zoomWindow.x0 < 0.999;
}

export function resetZoom(): void {
  zoomWindow.x0 = 0;
  zoomWindow.x1 = 1;
}

/** Multiplies the span by factor, keeping cycle position `at` under the same pixel where the window allows. */
export function zoomAt(factor: number, at: number): void {
  const s = zoomWindow.x1 - zoomWindow.x0;
  const next = clamp(s * factor, minZoomSpan, 1);
  const x0 = clamp(at - ((at - zoomWindow.x0) / s) * next, 0, 1 - next);
  zoomWindow.x0 = x0;
  zoomWindow.x1 = x0 + next;
}

/** Moves the window by delta times its span; at full view nothing moves. */
export function panZoom(delta: number): void {
  const s = zoomWindow.x1 - zoomWindow.x0;
  const x0 = clamp(zoomWindow.x0 + delta * s, 0, 1 - s);
  zoomWindow.x0 = x0;
  zoomWindow.x1 = x0 + s;
}
