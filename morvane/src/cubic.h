// The four-point Catmull-Rom kernel that both cubic readers (cycles of a recording, warped reads
// of a frame) interpolate with; each reader finds its own four samples and wraps as it needs.
#pragma once

namespace morvane::detail {

// The Catmull-Rom spline through p1 (t = 0) and p2 (t = 1), p0 and p3 setting the slopes:
// p1 + ½t((p2 − p0) + t((2p0 − 5p1 + 4p2 − p3) + t(3(p1 − p2) + p3 − p0))), in this order of
// operations, so every reader rounds alike.
inline float catmullRom(float p0, float p1, float p2, float p3, float t) {
  return p1 +
         0.5f * t * ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + t * (3.0f * (p1 - p2) + p3 - p0)));
}

}  // namespace morvane::detail
