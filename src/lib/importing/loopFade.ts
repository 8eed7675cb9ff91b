// A frame read out of a longer signal rarely ends where it starts; played as a loop that step clicks.
// Each end is pulled to the pair's average, the pull dying away quadratically over the outer 4 %.

/** `frame` with its first and last samples meeting at their average; changes the frame in place and returns it. */
export function loopFade(frame: Float32Array): Float32Array {
  const n = frame.length;
  if (n < 2) return frame;
  const m = Math.min(Math.max(4, Math.round(0.04 * n)), Math.floor(n / 2));
  const first = frame[0];
  const last = frame[n - 1];
  const target = (first + last) / 2;
  const d0 = target - first;
  const d1 = target - last;
  for (let r = 0; r < m; r++) {
    const w = (1 - r / m) ** 2;
    frame[r] += d0 * w;
    frame[n - 1 - r] += d1 * w;
  }
  return frame;
}
