// Smooth curves through handle lists, and the handle lists the curve tool and the limits start from.
//
// A handle is a position in the cycle, [0, 1), with a value whose meaning is the list's own: a bend offset, an
// envelope gain or a limit. Lists are ordered by position.
import type { Frame } from './keyFill';

export interface Handle {
  x: number;
  v: number;
}

/** Part of the cycle, 0 ≤ a < b < 1. */
export interface Region {
  a: number;
  b: number;
}

export type CurveMode = 'bend' | 'envelope';

/** Handles closer than this count as one place, so the curve steps instead of dividing by almost nothing. */
const minGap = 1e-9;

/**
 * The smoothstep curve through the handles: flat at every handle, c²·(3 − 2c) between two. With a region the curve
 * is held flat before the first and after the last handle; without one it wraps around the cycle, the last handle
 * blending into the first. No handles give the fallback, one handle its value.
 *
 * The handles are read once, here, so the returned function is cheap per sample and does not see later edits.
 */
export function smoothHandles(handles: readonly Handle[], region: Region | null | undefined, fallback: number): (x: number) => number {
  const r = handles.length;
  if (r === 0) return () => fallback;
  if (r === 1) {
    const only = handles[0].v;
    return () => only;
  }
  const xs = new Float64Array(r);
  const vs = new Float64Array(r);
  for (let i = 0; i < r; i++) {
    xs[i] = handles[i].x;
    vs[i] = handles[i].v;
  }
  const wraps = !region;
  return (x) => {
    // The last handle at or before x, by bisection: −1 when x lies before every handle.
    let lo = -1;
    let hi = r;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (xs[mid] <= x) lo = mid;
      else hi = mid;
    }
    const i = lo;
    // Per sample and per limit, so no temporaries: plain locals only.
    let ax: number, av: number, bx: number, bv: number;
    if (i < 0) {
      if (!wraps) return vs[0];
      ax = xs[r - 1] - 1;
      av = vs[r - 1];
      bx = xs[0];
      bv = vs[0];
    } else if (i === r - 1) {
      if (!wraps) return vs[r - 1];
      ax = xs[r - 1];
      av = vs[r - 1];
      bx = xs[0] + 1;
      bv = vs[0];
    } else {
      ax = xs[i];
      av = vs[i];
      bx = xs[i + 1];
      bv = vs[i + 1];
    }
    const g = bx - ax;
    if (g <= minGap) return av;
    const c = (x - ax) / g;
    return av + (bv - av) * c * c * (3 - 2 * c);
  };
}

/**
 * The frame bent up and down (bend: sample + e) or scaled by a gain envelope (envelope: sample · e) by the curve
 * through the handles; samples outside the region are kept. Nothing is clamped: that is `confineEdit`'s work.
 */
export function shapeByCurve(frame: Frame, mode: CurveMode, handles: readonly Handle[], region: Region | null | undefined): Frame {
  const e = smoothHandles(handles, region, mode === 'bend' ? 0 : 1);
  const n = frame.length;
  const out = new Float32Array(n);
  for (let k = 0; k < n; k++) {
    const p = k / n;
    if (region && (p < region.a || p > region.b)) out[k] = frame[k];
    else out[k] = mode === 'bend' ? frame[k] + e(p) : frame[k] * e(p);
  }
  return out;
}

/**
 * Evenly spread handle positions: across a region both of its ends are included; across the whole cycle the end is
 * left out, since it is the start again.
 */
export function handlePositions(count: number, region: Region | null | undefined): number[] {
  return Array.from({ length: count }, (_, i) => {
    if (!region) return i / count;
    return count > 1 ? region.a + ((region.b - region.a) * i) / (count - 1) : region.a;
  });
}

/** A curve that changes nothing: offsets of 0 or gains of 1, five across a region or eight around the cycle. */
export function defaultCurveHandles(mode: CurveMode, region: Region | null | undefined): Handle[] {
  const v = mode === 'bend' ? 0 : 1;
  return handlePositions(region ? 5 : 8, region).map((x) => ({ x, v }));
}

/** A template as handles: stretched over the region (nine, ends included), or twelve around the cycle. */
export function templateHandles(template: { f: (t: number) => number }, region: Region | null | undefined): Handle[] {
  if (region) return handlePositions(9, region).map((x, i) => ({ x, v: template.f(i / 8) }));
  return Array.from({ length: 12 }, (_, i) => ({ x: i / 12, v: template.f(i / 12) }));
}

/** A flat limit at level v: eight handles around the cycle. */
export function flatLimitHandles(v: number): Handle[] {
  return Array.from({ length: 8 }, (_, i) => ({ x: i / 8, v }));
}
