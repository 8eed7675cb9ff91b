// Independent references for the tests: a naive double-precision DFT and small signal makers.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace morvane::testing {

using Cd = std::complex<double>;

inline std::vector<Cd> naiveDft(const std::vector<Cd>& x, bool inverse) {
  const std::size_t n = x.size();
  std::vector<Cd> out(n);
  const double sign = inverse ? 1.0 : -1.0;
  for (std::size_t k = 0; k < n; ++k) {
    Cd sum{};
    for (std::size_t t = 0; t < n; ++t) {
      // (k·t) mod n keeps the angle exact for long transforms.
      const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n);
      sum += x[t] * std::polar(1.0, angle);
    }
    out[k] = sum;
  }
  return out;
}

// Harmonic k of an n-sample frame: amplitude·cos(2πkt/n + phase).
inline std::vector<float> harmonic(std::size_t n, double k, double amplitude, double phase = 0.0) {
  std::vector<float> frame(n);
  for (std::size_t t = 0; t < n; ++t)
    frame[t] = static_cast<float>(
        amplitude * std::cos(2.0 * std::numbers::pi * k * static_cast<double>(t) / static_cast<double>(n) + phase));
  return frame;
}

inline std::vector<float> randomFrame(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> frame(n);
  for (auto& s : frame) s = dist(rng);
  return frame;
}

}  // namespace morvane::testing
