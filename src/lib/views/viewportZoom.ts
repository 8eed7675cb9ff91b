// Zoom and pan of the workspace's 3D view by wheel and by pinch: the point under the pointer, or between the
// fingers, stays put while the scale changes within 0.5 to 8.
import { clamp } from '../platform/clamp';
import { maxScale, minScale, type Viewport3D } from './camera3D.svelte';

/**
 * The viewport after a wheel's zoom factor at (ux, uy) from the canvas's centre: with r = new / old scale,
 * pan = u − (u − pan) × r on each axis.
 */
export function wheelViewport(v: Viewport3D, factor: number, ux: number, uy: number): Viewport3D {
  const scale = clamp(v.scale * factor, minScale, maxScale);
  const r = scale / v.scale;
  return { scale, panX: ux - (ux - v.panX) * r, panY: uy - (uy - v.panY) * r };
}

export interface PinchStart {
  /** The two fingers' distance, at least 1. */
  distance: number;
  /** Their midpoint from the canvas's centre. */
  midX: number;
  midY: number;
  viewport: Viewport3D;
}

/** The viewport while pinching: scaled by the distance's ratio about the start midpoint, then moved with the midpoint. */
export function pinchViewport(start: PinchStart, distance: number, midX: number, midY: number): Viewport3D {
  const s = start.viewport;
  const scale = clamp((s.scale * distance) / start.distance, minScale, maxScale);
  const r = scale / s.scale;
  return {
    scale,
    panX: start.midX - (start.midX - s.panX) * r + (midX - start.midX),
    panY: start.midY - (start.midY - s.panY) * r + (midY - start.midY),
  };
}
