// The frame editor's geometry: where a cycle position and a value are drawn, and what a pointer reads.
import { clamp } from '../platform/clamp';
import { framePeak } from '../shell/canvas';
import type { ZoomWindow } from './zoomWindow.svelte';

/** The margin on every side of the plot, in CSS pixels. */
export const plotMargin = 14;

export interface FrameGeometry {
  w: number;
  h: number;
  /** The plot's width. */
  W: number;
  /** The current frame's peak (at least 1): the value range a pointer reads. */
  P: number;
  /** Pixels per unit of value. */
  A: number;
  x0: number;
  x1: number;
}

// Frames are replaced, never changed in place, so a frame's peak is known once for its identity: a stroke's every
// move and redraw read it.
const peaks = new WeakMap<ArrayLike<number>, number>();

/** `framePeak` of the frame, remembered per frame; 1 without one. */
export function peakOf(frame: ArrayLike<number> | undefined): number {
  if (!frame) return 1;
  let peak = peaks.get(frame);
  if (peak === undefined) peaks.set(frame, (peak = framePeak(frame)));
  return peak;
}

/** The geometry of a w × h box showing a frame of peak P through the zoom window. */
export function frameGeometry(w: number, h: number, P: number, zoom: ZoomWindow): FrameGeometry {
  return { w, h, W: w - 2 * plotMargin, P, A: (h - 2 * plotMargin) / 2 / P, x0: zoom.x0, x1: zoom.x1 };
}

/** The pixel column of cycle position x. */
export function positionPx(g: FrameGeometry, x: number): number {
  return plotMargin + ((x - g.x0) / (g.x1 - g.x0)) * g.W;
}

/** The pixel row of value v. */
export function valuePx(g: FrameGeometry, v: number): number {
  return g.h / 2 - v * g.A;
}

/** The cycle position under pixel column px, clamped to the cycle (whose end is its start again). */
export function pointerPosition(g: FrameGeometry, px: number): number {
  return clamp(g.x0 + ((px - plotMargin) / g.W) * (g.x1 - g.x0), 0, 0.9999);
}

/** The value under pixel row py, within the frame's peak. */
export function pointerValue(g: FrameGeometry, py: number): number {
  return clamp((g.h / 2 - py) / g.A, -g.P, g.P);
}

/** A sample to draw: index and value. */
export interface DrawPoint {
  i: number;
  v: number;
}

/** The sample and value a pencil draws under the pointer: never beyond full scale. */
export function drawPoint(g: FrameGeometry, px: number, py: number, frameSize: number): DrawPoint {
  return { i: Math.round(pointerPosition(g, px) * (frameSize - 1)), v: clamp(pointerValue(g, py), -1, 1) };
}

/** The frame read at cycle position x, linear between neighbouring samples and wrapping from the last to the first. */
export function frameAt(frame: ArrayLike<number>, x: number): number {
  const n = frame.length;
  if (n === 0) return 0;
  const t = x * n;
  const k = Math.floor(t);
  const c = t - k;
  const a = frame[((k % n) + n) % n];
  const b = frame[(((k + 1) % n) + n) % n];
  return a + (b - a) * c;
}
