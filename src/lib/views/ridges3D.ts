// What the 3D view draws and how strongly: the ridges it picks from a long row, the heat map's fade-in near
// straight above or below, the level buckets of a coloured line, the label strides and the playhead's cell.
import { clamp } from '../platform/clamp';
import type { View3DShape } from './view3DShape';

/** At most about 72 ridges: every h-th frame from the first, h = max(1, ceil(n / 72)), the last and the current. */
export function chooseRidges(n: number, selected: number): number[] {
  if (n <= 0) return [];
  const h = Math.max(1, Math.ceil(n / 72));
  const chosen = new Set<number>();
  for (let i = 0; i < n; i += h) chosen.add(i);
  chosen.add(n - 1);
  if (selected >= 0 && selected < n) chosen.add(selected);
  return [...chosen].sort((a, b) => a - b);
}

/** The heat map's weight: smoothstep of t = clamp((|pitch| − 1.15) / 0.3, 0, 1), zero to 1.15 rad, full at 1.45. */
export function heatWeight(pitch: number): number {
  const t = clamp((Math.abs(pitch) - 1.15) / 0.3, 0, 1);
  return t * t * (3 - 2 * t);
}

/** The ridges' opacity over the heat map: down to 0.15 from straight above, always 1 in a cube. */
export function ridgeOpacity(weight: number, cube: boolean): number {
  return cube ? 1 : 1 - 0.85 * weight;
}

/** Whether the heat map is drawn: tilted far enough, and never under a cube's stacked layers. */
export const showsHeatMap = (weight: number, cube: boolean): boolean => !cube && weight > 0.001;

/** 1 for the nearest of the depths, 0 for the farthest; 1 for all when they are equal. */
export function nearness(depth: number, farthest: number, nearest: number): number {
  return farthest === nearest ? 1 : (farthest - depth) / (farthest - nearest);
}

export const levelBucketCount = 12;

/**
 * The bucket of each of the m − 1 segments of an m-point ridge over a frame of n samples: the mean of the
 * values at its two ends' sample indices, over the peak, clamped to ±1, in twelve steps from −1 to 1.
 */
export function levelBuckets(frame: ArrayLike<number>, m: number, peak: number): Uint8Array {
  const n = frame.length;
  const buckets = new Uint8Array(Math.max(0, m - 1));
  const at = (k: number) => (n > 0 ? frame[Math.min(n - 1, Math.round((k / (m - 1)) * (n - 1)))] : 0);
  for (let k = 0; k < m - 1; k++) {
    const v = clamp((at(k) + at(k + 1)) / 2 / peak, -1, 1);
    buckets[k] = Math.min(levelBucketCount - 1, Math.floor(((v + 1) / 2) * levelBucketCount));
  }
  return buckets;
}

export type Rgb = readonly [number, number, number];

/**
 * Bucket j's colour: from the trace colour toward the positive or negative heat colour by the bucket's centre
 * value c = (j + 0.5) / 12 × 2 − 1, each channel round(trace + (end − trace) × |c|).
 */
export function bucketColour(j: number, trace: Rgb, positive: Rgb, negative: Rgb): Rgb {
  const c = ((j + 0.5) / levelBucketCount) * 2 - 1;
  const end = c >= 0 ? positive : negative;
  const a = Math.abs(c);
  return [0, 1, 2].map((i) => Math.round(trace[i] + (end[i] - trace[i]) * a)) as unknown as Rgb;
}

/** Every label when there are up to 8, every 2nd up to 16, every 4th beyond. */
export const labelStride = (k: number): number => (k > 16 ? 4 : k > 8 ? 2 : 1);

export interface Playhead {
  x: number;
  y: number;
  z?: number;
}

/** The cell the playhead falls in on a grid or cube: its nearest layer, row and column. */
export function playheadCell(playhead: Playhead | null | undefined, shape: View3DShape): number {
  if (!playhead) return -1;
  const { cols: C, rows: R, layers: L, layerSize } = shape;
  return Math.round((playhead.z ?? 0) * (L - 1)) * layerSize + Math.round(playhead.y * (R - 1)) * C + Math.round(playhead.x * (C - 1));
}
