// Operations over whole tables and pairs of frames: morphs, blends, normalising, DC removal,
// resampling and zero-crossing alignment. Every table is flat with its frame size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace morvane {

// `count` frames between a and b at t = j/(count + 1), j = 1..count, concatenated; neither end
// is included. Frames of different lengths fail with the bare "frames must share a length".
std::vector<float> interpolateFrames(std::span<const float> a, std::span<const float> b, std::uint32_t count,
                                     bool spectral);

// One morph of a and b for each position (0 = a, 1 = b; outside 0..1 clamps to a copy of an end).
std::vector<float> interpolateAt(std::span<const float> a, std::span<const float> b, std::span<const float> positions,
                                 bool spectral);

// The weighted blend of all frames of the table into one. Weights at or below 1e-9 (or NaN) drop
// their frame; the rest are normalised by the sum of all weights. A weight count that differs from
// the frame count fails with the bare "need one weight per frame".
std::vector<float> blendFrames(std::span<const float> table, std::uint32_t frameSize, std::span<const float> weights,
                               bool spectral);

// Scales the table (or each frame) so its peak becomes `peak`; silence (peak ≤ 1e-9) is left alone.
std::vector<float> normalize(std::span<const float> table, std::uint32_t frameSize, bool perFrame, float peak);

// Subtracts each frame's mean from its samples.
std::vector<float> removeDc(std::span<const float> table, std::uint32_t frameSize);

// Every frame resampled to `newFrameSize` in the frequency domain, amplitudes kept.
std::vector<float> resampleTable(std::span<const float> table, std::uint32_t frameSize, std::uint32_t newFrameSize);

// Each frame rotated so its rising zero crossing nearest to sample 0 becomes sample 0.
std::vector<float> alignZeroCrossings(std::span<const float> table, std::uint32_t frameSize);

}  // namespace morvane
