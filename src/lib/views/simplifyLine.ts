// A polyline with the points dropped that lie within a tolerance of the line through their neighbours kept: what a
// rasteriser costs grows with a path's points, and a point less than a fraction of a pixel off the line drawn
// without it changes no pixel a person can tell from the line drawn with it.

/**
 * The points of `points` (x, y pairs) that the line needs to pass within `tolerance` of every point given, first and
 * last always kept (Douglas–Peucker). Answers `points` itself when every point is needed.
 */
export function simplifyLine(points: Float32Array, tolerance: number): Float32Array {
  const n = points.length / 2;
  if (n <= 2 || !(tolerance > 0)) return points;
  const keep = new Uint8Array(n);
  keep[0] = keep[n - 1] = 1;
  const limit = tolerance * tolerance;
  // An explicit stack of spans [a, b]: a deep recursion over a long, wiggly line would cost frames.
  const stack = [0, n - 1];
  while (stack.length) {
    const b = stack.pop()!;
    const a = stack.pop()!;
    const ax = points[2 * a];
    const ay = points[2 * a + 1];
    const dx = points[2 * b] - ax;
    const dy = points[2 * b + 1] - ay;
    const length2 = dx * dx + dy * dy;
    let farthest = -1;
    let far2 = limit;
    for (let i = a + 1; i < b; i++) {
      const px = points[2 * i] - ax;
      const py = points[2 * i + 1] - ay;
      // The squared distance to the segment a–b (to a itself where a and b coincide).
      const t = length2 > 0 ? Math.min(1, Math.max(0, (px * dx + py * dy) / length2)) : 0;
      const ex = px - t * dx;
      const ey = py - t * dy;
      const d2 = ex * ex + ey * ey;
      if (d2 > far2) {
        far2 = d2;
        farthest = i;
      }
    }
    if (farthest < 0) continue;
    keep[farthest] = 1;
    stack.push(a, farthest, farthest, b);
  }
  let kept = 0;
  for (let i = 0; i < n; i++) kept += keep[i];
  if (kept === n) return points;
  const out = new Float32Array(2 * kept);
  for (let i = 0, j = 0; i < n; i++) {
    if (!keep[i]) continue;
    out[j++] = points[2 * i];
    out[j++] = points[2 * i + 1];
  }
  return out;
}
