// The spectral operations every other spectral operation of the module is built on.
// All single precision; a length used in arithmetic is converted to float first.
#pragma once

#include <cstdint>
#include <numbers>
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

// Sine phase as the single-precision value the synthesis uses for a missing phase: −π/2, which
// halving the float π gives exactly (−1.5707964).
inline constexpr float kSinePhase = -std::numbers::pi_v<float> / 2.0f;

// The signed mean (Σ x)/n, one accumulator in index order; analyze_frame keeps only its size.
// Not for an empty frame.
inline float mean(std::span<const float> x) {
  float sum = 0.0f;
  for (float s : x) sum += s;
  return sum / static_cast<float>(x.size());
}

}  // namespace morvane::detail
