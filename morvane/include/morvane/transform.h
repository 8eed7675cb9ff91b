// The sixteen timbral attributes of a frame and `propagate`, which sweeps them across a table.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace morvane {

// Attributes are known by number only; the page owns their names.
inline constexpr std::uint32_t kAttributeCount = 16;

// A new frame: `attribute` (0 to 15) applied to the frame with `amount` clamped to [−1, 1].
// Amount 0 and an empty frame give a copy, and so does a one-sample frame for every attribute
// that acts on harmonics (all but Skew, Fold, Drive, Sync, Crush and white Noise). Throws
// BareError("unknown attribute") for an attribute of 16 or above, before looking at the frame.
std::vector<float> applyAttr(std::span<const float> frame, std::uint32_t attribute, float amount);

// A flat table of cols × rows × layers frames of the seed's length, column fastest. Each layer
// applies zAttr to the seed, each row yAttr to its layer's frame, each cell xAttr to its row's
// frame; an attribute above 15 leaves its axis untouched. Axis amounts run from 0 to the range
// (or from −range to +range when `centered`); an axis of one cell gets amount 0. `normalize`
// removes each cell's mean and scales its peak to 1 (a cell of peak 0.001 or less becomes
// silence). Throws BareError for an empty seed or a zero count.
std::vector<float> propagate(std::span<const float> seed, std::uint32_t cols, std::uint32_t rows, std::uint32_t layers,
                             std::uint32_t xAttr, float xRange, std::uint32_t yAttr, float yRange, std::uint32_t zAttr,
                             float zRange, bool centered, bool normalize, std::uint32_t noiseSeed);

}  // namespace morvane
