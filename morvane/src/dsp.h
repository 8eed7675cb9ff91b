// The spectral operations every other spectral operation of the module is built on.
// All single precision; a length used in arithmetic is converted to float first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fft.h"

namespace morvane::detail {

using Spectrum = std::vector<Complex>;

struct SpectrumPair {
  std::vector<float> magnitudes;
  std::vector<float> phases;
};

// Forward transform of a real frame, unscaled: n bins.
Spectrum fft_real(std::span<const float> frame);

// Real parts of the inverse transform of the L bins, each times the float 1/n.
std::vector<float> ifft_real(std::span<const Complex> spectrum, std::size_t n);

// ⌊n/2⌋ magnitudes and phases in the module's spectrum convention.
SpectrumPair analyze_frame(std::span<const float> frame);

std::vector<float> synthesize_frame(std::span<const float> magnitudes, std::span<const float> phases, std::size_t n);

std::vector<float> bandlimit_frame(std::span<const float> frame, std::uint32_t h);

// Length change in the frequency domain. m must be at least 1 unless the frame is empty.
std::vector<float> resample_frame(std::span<const float> frame, std::size_t m);

// Sine phase as the single-precision value the synthesis uses for a missing phase.
inline constexpr float kSinePhase = -1.5707964f;

}  // namespace morvane::detail
