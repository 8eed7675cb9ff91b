// Reading a flat table as frames, and the morph of two frames: the module's shared table internals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::detail {

// A flat table read as consecutive frames of `frameSize` samples. A view: it owns nothing, so it
// lives no longer than the samples it was made from. frameSize is never 0.
struct FrameList {
  std::span<const float> samples;
  std::size_t frameSize;

  std::size_t count() const { return samples.size() / frameSize; }
  std::span<const float> operator[](std::size_t i) const { return samples.subspan(i * frameSize, frameSize); }
};

// The module's one way of splitting a flat table: InvalidArgument "frame size must be > 0" for
// a frame size of 0, and "<L> samples is not a whole number of <f>-sample frames" for a length
// that does not divide. An empty table is a valid list of no frames.
FrameList frames_from_flat(std::uint32_t frameSize, std::span<const float> samples);

// The frame between a (t ≤ 0) and b (t ≥ 1), sample by sample or harmonic by harmonic. a and b
// have the same length. A spectral morph of frames shorter than 2 samples, which have no
// spectrum to interpolate, fails with InvalidArgument.
std::vector<float> morph_frames(std::span<const float> a, std::span<const float> b, float t, bool spectral);

}  // namespace morvane::detail
