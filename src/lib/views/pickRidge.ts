// Which drawn ridge a pointer picks: the nearest point within 26 px, the nearer-drawn ridge winning ties of up to 4 px.

export interface PickedRidge {
  /** The frame the ridge shows. */
  index: number;
  /** Its screen points, x then y, flat. */
  points: Float32Array;
}

/**
 * Walks the ridges from the last drawn (the nearest) to the first. A point replaces the best when it is more than
 * 4 px closer than the best so far, which starts at 30 px: a hit lies within 26 px, and a farther ridge wins only
 * by more than 4 px.
 */
export function pickRidge(picks: readonly PickedRidge[], qx: number, qy: number): number | undefined {
  let best = 30;
  let hit: number | undefined;
  for (let r = picks.length - 1; r >= 0; r--) {
    const { points, index } = picks[r];
    for (let k = 0; k < points.length; k += 2) {
      const d = Math.hypot(points[k] - qx, points[k + 1] - qy);
      if (d < best - 4) {
        best = d;
        hit = index;
      }
    }
  }
  return hit;
}
