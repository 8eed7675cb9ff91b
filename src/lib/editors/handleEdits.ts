// Adding and moving handles of a handle list in place, keeping the list ordered and its neighbours apart.
import { clamp } from '../platform/clamp';
import type { Handle } from '../document/handleCurves';

/** Neighbouring handles stay at least this far apart, so they never pass each other or pile up. */
export const handleGap = 0.002;
/** The last position a handle may take: the end of the cycle is its start again. */
export const lastPosition = 0.9999;

/**
 * Inserts {x, v} in order and answers its index. A position taken by a handle moves right in steps of the gap; at
 * the end of the cycle the handle goes in anyway, so a press always gets the handle it asked for.
 */
export function insertHandle(list: Handle[], x: number, v: number): number {
  while (x < lastPosition && list.some((h) => Math.abs(h.x - x) < handleGap)) x = Math.min(lastPosition, x + handleGap);
  let i = list.findIndex((h) => h.x > x);
  if (i < 0) i = list.length;
  list.splice(i, 0, { x, v });
  return i;
}

/** Moves handle i to x (kept between its neighbours, or lo and hi at the ends) with value v; answers the position. */
export function moveHandle(list: Handle[], i: number, x: number, v: number, lo = 0, hi = lastPosition): number {
  const min = i > 0 ? list[i - 1].x + handleGap : lo;
  const max = i < list.length - 1 ? list[i + 1].x - handleGap : hi;
  const at = clamp(x, min, max);
  list[i] = { x: at, v };
  return at;
}
