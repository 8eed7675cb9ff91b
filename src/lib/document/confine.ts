// Keeping an edit inside the edit region and within the limits of `bounds`.
//
// The drawing, curve and harmonics edits use these; the phase tools, the edit panel and the other table
// operations do not.
import { clamp } from '../platform/clamp';
import { bounds } from './bounds.svelte';
import { smoothHandles, type Region } from './handleCurves';
import type { Frame } from './keyFill';

/** The upper and lower limit as functions of the cycle position. */
export interface LimitCurves {
  hi: (x: number) => number;
  lo: (x: number) => number;
}

/** True without a region, else whether x lies in it, both edges included. */
export function inRegion(x: number, region: Region | null = bounds.region): boolean {
  return !region || (region.a <= x && x <= region.b);
}

/** The limit curves as they are now; both wrap around the cycle. */
export function limitCurves(): LimitCurves {
  return { hi: smoothHandles(bounds.upper, null, 1), lo: smoothHandles(bounds.lower, null, -1) };
}

/**
 * The value clamped between the limits at x while they are on. Crossed limits (upper below lower) still clamp to
 * the band between them. Callers clamping many samples pass the curves, taken once.
 */
export function clampToLimits(value: number, x: number, curves?: LimitCurves): number {
  if (!bounds.limitOn) return value;
  const { hi, lo } = curves ?? limitCurves();
  const h = hi(x);
  const l = lo(x);
  return clamp(value, Math.min(h, l), Math.max(h, l));
}

/** Whether an edit is confined at all: a region is set or the limits are on. Otherwise it stands whole. */
export const confines = (): boolean => bounds.region !== null || bounds.limitOn;

/**
 * The edit from `before` to `after`, kept only inside the region and within the limits. With soft edges the edit
 * fades out over max(4, round(1.5 % of the frame)) samples beyond each edge of the region instead of stopping
 * hard. `confineEdit(f, f)` clamps a frame to the limits inside the region and leaves the rest alone.
 */
export function confineEdit(before: Frame, after: Frame, softEdges = false): Frame {
  const n = before.length;
  const region = bounds.region;
  if (!confines()) return after.slice();
  const curves = bounds.limitOn ? limitCurves() : undefined;
  const s = softEdges ? Math.max(4, Math.round(0.015 * n)) / n : 0;
  const out = new Float32Array(n);
  for (let k = 0; k < n; k++) {
    const p = k / n;
    let w = 1;
    if (region) {
      const { a, b } = region;
      if (p < a - s || p > b + s || (s === 0 && (p < a || p > b))) {
        out[k] = before[k];
        continue;
      }
      if (p < a) w = 1 - (a - p) / s;
      else if (p > b) w = 1 - (p - b) / s;
    }
    const l = clampToLimits(after[k], p, curves);
    out[k] = w === 1 ? l : before[k] + (l - before[k]) * w;
  }
  return out;
}
