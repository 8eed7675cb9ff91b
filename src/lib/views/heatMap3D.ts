// The heat map the 3D view fades into near straight above or below: one pixel row per frame (ridges) or per
// table row (grid), coloured by level, laid on the floor plane y = 0 through an affine map.
import { clamp } from '../platform/clamp';
import type { Rgb } from './ridges3D';
import type { View3DShape } from './view3DShape';

export interface HeatColours {
  zero: Rgb;
  trace: Rgb;
  positive: Rgb;
  negative: Rgb;
}

export interface HeatImage {
  width: number;
  height: number;
  /** RGBA, row by row. */
  data: Uint8ClampedArray;
}

/** 256 pixels per row in ridges mode; a = max(8, floor(256 / C)) per column in grid mode. */
export function heatCellWidth(shape: Pick<View3DShape, 'mode' | 'cols'>): number {
  return shape.mode === 'ridges' ? 256 : Math.max(8, Math.floor(256 / shape.cols));
}

/**
 * Pixel (t, e) shows v = clamp(sample at floor(phase × n) / peak, −1, 1), zero colour toward the trace by
 * (v + 1) / 2, or toward the positive or negative colour by |v| with level colours. Ridges put the last frame on
 * the top row; a grid puts row 1 on the top row.
 */
export function heatMapImage(
  frames: readonly ArrayLike<number>[],
  shape: Pick<View3DShape, 'mode' | 'cols' | 'rows'>,
  peak: number,
  levelColors: boolean,
  colours: HeatColours,
): HeatImage {
  const ridges = shape.mode === 'ridges';
  const a = heatCellWidth(shape);
  const width = ridges ? 256 : shape.cols * a;
  const height = ridges ? frames.length : shape.rows;
  const data = new Uint8ClampedArray(width * height * 4);
  const { zero, trace, positive, negative } = colours;
  for (let e = 0; e < height; e++) {
    const row = ridges ? frames.length - 1 - e : e;
    for (let t = 0; t < width; t++) {
      const frame = ridges ? frames[e] : frames[e * shape.cols + Math.floor(t / a)];
      const phase = ridges ? t / 256 : (t % a) / a;
      const n = frame?.length ?? 0;
      const v = n > 0 ? clamp(frame[Math.floor(phase * n)] / peak, -1, 1) : 0;
      const target = levelColors ? (v >= 0 ? positive : negative) : trace;
      const amount = levelColors ? Math.abs(v) : (v + 1) / 2;
      const p = (row * width + t) * 4;
      data[p] = zero[0] + (target[0] - zero[0]) * amount;
      data[p + 1] = zero[1] + (target[1] - zero[1]) * amount;
      data[p + 2] = zero[2] + (target[2] - zero[2]) * amount;
      data[p + 3] = 255;
    }
  }
  return { width, height, data };
}

/**
 * The canvas transform (a, b, c, d, e, f) that takes the image's top-left corner (0, 0) to p0, its top-right
 * (width, 0) to p1 and its bottom-left (0, height) to p2.
 */
export function affineThrough(
  width: number,
  height: number,
  p0: ArrayLike<number>,
  p1: ArrayLike<number>,
  p2: ArrayLike<number>,
): [number, number, number, number, number, number] {
  return [(p1[0] - p0[0]) / width, (p1[1] - p0[1]) / width, (p2[0] - p0[0]) / height, (p2[1] - p0[1]) / height, p0[0], p0[1]];
}
