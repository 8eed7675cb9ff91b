// Recording analysis: YIN-style period detection, cycle extraction, spectral snapshots and
// fixed-size slicing. Sample positions in a recording are held in double precision, since a
// float stops resolving single samples beyond 2^24 of them.
#include "morvane/slice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "cubic.h"
#include "dsp.h"
#include "fft.h"
#include "morvane/error.h"

namespace morvane {
namespace {

// Four-point Catmull-Rom read at a position in the recording, no wrap-around; the callers keep
// every position in [1, L − 3).
float cubic_at(std::span<const float> x, double position) {
  const double base = std::floor(position);
  const auto m = static_cast<std::size_t>(base);
  assert(m >= 1 && m + 2 < x.size());
  const auto t = static_cast<float>(position - base);
  return detail::catmullRom(x[m - 1], x[m], x[m + 1], x[m + 2], t);
}

// d(τ) = Σ_{j<W} (s[j] − s[j+τ])² for τ = 1 … maxLag, each sum in index order. Lags are done a
// block at a time so the block's independent sums share one pass over j, four lanes to a vector
// (the lane-wise arithmetic is the scalar arithmetic, so the sums are unchanged); `s` must hold
// kLagBlock − 1 samples of padding past the segment.
constexpr std::size_t kLagBlock = 16;
using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(float);

std::vector<float> differences(std::span<const float> s, std::size_t w, std::size_t maxLag) {
  std::vector<float> d(maxLag + 1, 0.0f);
  for (std::size_t tau0 = 1; tau0 <= maxLag; tau0 += kLagBlock) {
    std::array<Lanes, kLagBlock / kLanes> acc{};
    for (std::size_t j = 0; j < w; ++j) {
      const float a = s[j];
      const float* b = s.data() + j + tau0;
      for (std::size_t q = 0; q < acc.size(); ++q) {
        Lanes later;
        std::memcpy(&later, b + q * kLanes, sizeof later);
        const Lanes diff = a - later;
        acc[q] += diff * diff;
      }
    }
    for (std::size_t q = 0; q < kLagBlock && tau0 + q <= maxLag; ++q) d[tau0 + q] = acc[q / kLanes][q % kLanes];
  }
  return d;
}

}  // namespace

std::optional<float> detectPeriod(std::span<const float> samples, std::uint32_t sampleRate, float minHz, float maxHz) {
  // Bounds that are not positive (or not numbers) describe no range of periods; an unchecked
  // tiny minimum would ask for a window far longer than any recording.
  if (!(minHz > 0.0f) || !(maxHz > 0.0f)) return std::nullopt;
  const float rate = static_cast<float>(sampleRate);
  const double maxLagD = std::ceil(static_cast<double>(rate / minHz));
  const double length = static_cast<double>(samples.size());
  if (!(maxLagD <= length)) return std::nullopt;  // the window alone would outgrow the recording
  const auto maxLag = static_cast<std::size_t>(maxLagD);
  const std::size_t w = std::max<std::size_t>(2048, 3 * maxLag);
  if (samples.size() < w + maxLag + 2) return std::nullopt;
  const double minLagD = std::max(2.0, static_cast<double>(std::floor(rate / maxHz)));
  if (minLagD > maxLagD) return std::nullopt;
  const auto minLag = static_cast<std::size_t>(minLagD);

  const std::size_t start = (samples.size() - w - maxLag) / 2;
  std::vector<float> segment(w + maxLag + 1 + kLagBlock - 1, 0.0f);
  std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), w + maxLag + 1, segment.begin());
  const std::vector<float> d = differences(segment, w, maxLag);

  // Cumulative mean normalised difference: d′(τ) = τ·d(τ) / Σ_{1..τ} d, 1 where the sum is 0.
  std::vector<float> dn(maxLag + 1, 1.0f);
  float sum = 0.0f;
  for (std::size_t tau = 1; tau <= maxLag; ++tau) {
    sum += d[tau];
    dn[tau] = sum > 0.0f ? static_cast<float>(tau) * d[tau] / sum : 1.0f;
  }

  std::size_t tau = 0;
  for (std::size_t k = minLag; k <= maxLag && tau == 0; ++k)
    if (dn[k] < 0.15f) tau = k;
  if (tau == 0) {
    tau = minLag;
    for (std::size_t k = minLag + 1; k <= maxLag; ++k)
      if (dn[k] < dn[tau]) tau = k;
    if (!(dn[tau] < 0.4f)) return std::nullopt;
  }
  while (tau < maxLag && dn[tau + 1] < dn[tau]) ++tau;
  if (tau == maxLag) return static_cast<float>(maxLag);

  // Vertex of the parabola through the three values around the dip.
  const float a = dn[tau - 1], b = dn[tau], c = dn[tau + 1];
  const float q = a - 2.0f * b + c;
  const float lag = static_cast<float>(tau);
  return std::abs(q) > 1e-12f ? lag + 0.5f * (a - c) / q : lag;
}

std::vector<float> extractCycles(std::span<const float> samples, float period, std::uint32_t frameCount,
                                 std::uint32_t frameSize, bool snap) {
  if (!(period >= 2.0f) || frameCount == 0 || frameSize == 0)
    throw MorvaneError::invalidArgument("period, frame count and frame size must be positive");
  const double p = period;
  const double span = static_cast<double>(samples.size()) - p - 3.0;  // last start with a whole cycle after it
  if (!(span >= 1.0)) throw MorvaneError::invalidArgument("audio is shorter than one cycle");

  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(frameCount) * frameSize);
  for (std::uint32_t i = 0; i < frameCount; ++i) {
    const double nominal = frameCount == 1 ? 1.0 : 1.0 + (span - 1.0) * i / (frameCount - 1);
    double start = nominal;
    if (snap) {
      const double lo = std::clamp(nominal - p / 2.0, 1.0, std::max(1.0, span - p));
      const auto hi = static_cast<std::size_t>(std::floor(std::min(lo + p, span)));
      double best = -1.0;
      for (auto j = static_cast<std::size_t>(lo); j < hi; ++j) {
        if (!(samples[j] < 0.0f && samples[j + 1] >= 0.0f)) continue;
        // Where the line between the two samples crosses zero.
        const double crossing = static_cast<double>(j) - samples[j] / (samples[j + 1] - samples[j]);
        if (best < 0.0 || std::abs(crossing - nominal) < std::abs(best - nominal)) best = crossing;
      }
      if (best >= 0.0) start = best;
    }
    for (std::uint32_t k = 0; k < frameSize; ++k) out.push_back(cubic_at(samples, start + k * p / frameSize));
  }
  return out;
}

std::vector<float> spectralSnapshots(std::span<const float> samples, std::uint32_t sampleRate, std::uint32_t frameCount,
                                     std::uint32_t frameSize, float fundamentalHz, std::uint32_t window,
                                     std::uint32_t maxHarmonic) {
  if (frameCount == 0 || frameSize < 4 || !(fundamentalHz > 0.0f) || window < 16)
    throw MorvaneError::invalidArgument("frame count, frame size, pitch and window must be positive");
  const std::uint64_t fftSize = std::bit_ceil(std::uint64_t{window});
  if (samples.size() < fftSize)
    throw MorvaneError::invalidArgument("audio is shorter than the " + std::to_string(fftSize) + "-sample window");
  const auto m = static_cast<std::size_t>(fftSize);
  const float rate = static_cast<float>(sampleRate);

  // Hann window over M, not M − 1: w[j] = 0.5 − 0.5·cos(2πj/M).
  std::vector<float> hann(m);
  for (std::size_t j = 0; j < m; ++j)
    hann[j] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(j) / static_cast<float>(m));

  const double byRate = std::floor(static_cast<double>((rate / 2.0f) / fundamentalHz));
  const double limit = std::min({static_cast<double>(frameSize / 2 - 1), static_cast<double>(maxHarmonic), byRate});
  const auto harmonics = static_cast<std::size_t>(limit);
  const double half = static_cast<double>(m / 2);

  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(frameCount) * frameSize);
  std::vector<float> windowed(m);
  std::vector<float> bins(2 * (m / 2 + 1));
  float *binsRe = bins.data(), *binsIm = binsRe + m / 2 + 1;
  std::vector<float> amplitudes(harmonics + 1);
  const std::uint64_t room = samples.size() - m;
  for (std::uint32_t i = 0; i < frameCount; ++i) {
    const std::uint64_t at = frameCount == 1 ? room / 2 : i * room / (frameCount - 1);
    for (std::size_t j = 0; j < m; ++j) windowed[j] = hann[j] * samples[static_cast<std::size_t>(at) + j];
    // The plan of size M is made on the first snapshot and kept for the rest.
    detail::realForward(windowed, binsRe, binsIm);
    std::fill(amplitudes.begin(), amplitudes.end(), 0.0f);
    const auto binOf = [&](std::size_t k) {
      return fundamentalHz * static_cast<float>(k) * static_cast<float>(m) / rate;
    };
    const auto magnitude = [&](std::size_t q) { return std::hypot(binsRe[q], binsIm[q]); };
    if (std::floor(static_cast<double>(binOf(1))) + 1.0 < half) {
      for (std::size_t k = 1; k <= harmonics; ++k) {
        const float b = binOf(k);
        const double q = std::floor(static_cast<double>(b));
        if (q + 1.0 >= half) break;
        const auto bin = static_cast<std::size_t>(q);
        const float u = b - static_cast<float>(q);
        amplitudes[k] = (1.0f - u) * magnitude(bin) + u * magnitude(bin + 1);
      }
    }
    const std::vector<float> frame = detail::synthesize_frame(amplitudes, {}, frameSize);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

std::vector<float> sliceFixed(std::span<const float> samples, std::uint32_t frameSize) {
  if (frameSize == 0) throw MorvaneError::invalidArgument("frame size must be > 0");
  if (samples.size() < frameSize)
    throw MorvaneError::invalidArgument("audio is shorter than one " + std::to_string(frameSize) + "-sample frame");
  const std::size_t whole = samples.size() / frameSize * frameSize;
  return {samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(whole)};
}

}  // namespace morvane
