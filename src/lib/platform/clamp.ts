// Clamping to a range, in the two forms the page needs: NaN to the low end, or every non-finite value there.

/**
 * v limited to lo … hi. NaN gives lo and each infinity its own end, so no non-finite value gets through;
 * when hi < lo the range is empty and lo wins, as Math.max(lo, Math.min(v, hi)) gives it.
 */
export function clamp(v: number, lo: number, hi: number): number {
  if (!(v > lo)) return lo;
  if (v < hi) return v;
  return hi > lo ? hi : lo;
}

/** v limited to 0 … 1: NaN gives 0, +∞ gives 1. */
export const clamp01 = (v: number): number => clamp(v, 0, 1);

/** v limited to lo … hi, where NaN and both infinities give lo: an unusable value is no value. */
export const clampFinite = (v: number, lo: number, hi: number): number => (Number.isFinite(v) ? clamp(v, lo, hi) : lo);
