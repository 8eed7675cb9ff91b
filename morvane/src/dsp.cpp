// Frame analysis and synthesis, band-limiting, frequency-domain resampling and mip levels.
#include "dsp.h"

#include <bit>
#include <cassert>
#include <cmath>

#include "morvane/dsp.h"

using morvane::detail::ComplexD;

namespace morvane {
namespace detail {

Spectrum fft_real(std::span<const float> frame) {
  Spectrum in(frame.begin(), frame.end());
  Spectrum out(frame.size());
  dft(in, out, false);
  return out;
}

std::vector<float> ifft_real(std::span<const Complex> spectrum, std::size_t n) {
  Spectrum out(spectrum.size());
  dft(spectrum, out, true);
  const float scale = 1.0f / static_cast<float>(n);
  std::vector<float> result(spectrum.size());
  for (std::size_t t = 0; t < out.size(); ++t) result[t] = out[t].real() * scale;
  return result;
}

SpectrumPair analyze_frame(std::span<const float> frame) {
  const std::size_t n = frame.size();
  const std::size_t h = n / 2;
  SpectrumPair pair;
  if (h == 0) return pair;
  const Spectrum x = fft_real(frame);
  const float nf = static_cast<float>(n);
  pair.magnitudes.resize(h);
  pair.phases.resize(h);
  pair.magnitudes[0] = std::hypot(x[0].real(), x[0].imag()) / nf;
  pair.phases[0] = 0.0f;
  for (std::size_t k = 1; k < h; ++k) {
    const float a = std::hypot(x[k].real(), x[k].imag());
    pair.magnitudes[k] = (a + a) / nf;
    pair.phases[k] = std::atan2(x[k].imag(), x[k].real());
  }
  return pair;
}

std::vector<float> synthesize_frame(std::span<const float> magnitudes, std::span<const float> phases, std::size_t n) {
  if (n == 0) return {};
  Spectrum y(n);
  const float nf = static_cast<float>(n);
  if (!magnitudes.empty()) y[0] = Complex(magnitudes[0] * nf, 0.0f);
  // Harmonics from ⌈n/2⌉ up have no room below the Nyquist bin; the Nyquist bin is never set.
  const std::size_t c = std::min(magnitudes.size(), n - n / 2);
  for (std::size_t k = 1; k < c; ++k) {
    const float phi = k < phases.size() ? phases[k] : kSinePhase;
    const float a = (magnitudes[k] * nf) * 0.5f;
    const float re = std::cos(phi) * a;
    const float im = std::sin(phi) * a;
    y[k] = Complex(re, im);
    y[n - k] = Complex(re, -im);
  }
  return ifft_real(y, n);
}

namespace {

// Zeroes every bin above harmonic h, the Nyquist bin of an even length included once h < n/2.
void removeAbove(Spectrum& x, std::uint64_t h) {
  const std::size_t n = x.size();
  const std::size_t top = n - n / 2;  // ⌈n/2⌉
  for (std::uint64_t k = h + 1; k < top; ++k) {
    x[k] = Complex{};
    x[n - k] = Complex{};
  }
  if (n % 2 == 0 && h < n / 2) x[n / 2] = Complex{};
}

// Keeps the bins a frame of m samples can hold: DC and harmonics 1 to ⌈c/2⌉ − 1, c = min(n, m).
Spectrum truncateSpectrum(std::span<const Complex> x, std::size_t m) {
  const std::size_t n = x.size();
  Spectrum y(m);
  y[0] = x[0];
  const std::size_t c = std::min(n, m);
  const std::size_t kEnd = c - c / 2;
  for (std::size_t k = 1; k < kEnd; ++k) {
    y[k] = x[k];
    y[m - k] = x[n - k];
  }
  return y;
}

}  // namespace

std::vector<float> bandlimit_frame(std::span<const float> frame, std::uint32_t h) {
  if (frame.empty()) return {};
  Spectrum x = fft_real(frame);
  removeAbove(x, h);
  return ifft_real(x, frame.size());
}

std::vector<float> resample_frame(std::span<const float> frame, std::size_t m) {
  const std::size_t n = frame.size();
  if (n == m) return {frame.begin(), frame.end()};
  if (n == 0 || m == 0) return {};
  const Spectrum x = fft_real(frame);
  return ifft_real(truncateSpectrum(x, m), n);
}

}  // namespace detail

using namespace detail;

std::vector<float> frameMagnitudes(std::span<const float> frame) { return analyze_frame(frame).magnitudes; }

std::vector<float> framePhases(std::span<const float> frame) { return analyze_frame(frame).phases; }

std::vector<float> frameFromSpectrum(std::span<const float> magnitudes, std::span<const float> phases,
                                     std::uint32_t n) {
  return synthesize_frame(magnitudes, phases, n);
}

std::vector<float> bandlimitFrame(std::span<const float> frame, std::uint32_t h) { return bandlimit_frame(frame, h); }

namespace {

std::uint32_t levelHarmonics(std::uint32_t n, std::uint32_t k) {
  const std::uint32_t half = n / 2;
  const std::uint32_t shifted = k < 32 ? half >> k : 0;
  return std::max<std::uint32_t>(1, shifted);
}

}  // namespace

std::uint32_t mipLength(std::uint32_t n, std::uint32_t k) {
  const std::uint64_t twice = 2 * static_cast<std::uint64_t>(levelHarmonics(n, k));
  const std::uint64_t p = std::bit_floor(twice) << 1;  // smallest power of two strictly above 2·h
  if (p < 8) return 8;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(p, std::max<std::uint32_t>(n, 8)));
}

namespace {

// Bins 0 to ⌊n/2⌋ of the frame's transform, in double precision.
std::vector<ComplexD> halfSpectrum(std::span<const float> frame) {
  const std::size_t n = frame.size();
  std::vector<ComplexD> half(n / 2 + 1);
  if (n % 2 == 0) {
    realForward(frame, half);
    return half;
  }
  const Spectrum full = fft_real(frame);
  for (std::size_t k = 0; k < half.size(); ++k) half[k] = ComplexD(full[k]);
  return half;
}

// Real result of the inverse transform of a Hermitian spectrum given by bins 0 to ⌊m/2⌋.
void hermitianInverse(std::span<const ComplexD> half, std::span<double> out) {
  const std::size_t m = out.size();
  if (m % 2 == 0) {
    realInverse(half, out);
    return;
  }
  Spectrum full(m);
  full[0] = Complex(static_cast<float>(half[0].real()), 0.0f);
  for (std::size_t k = 1; k < half.size(); ++k) {
    full[k] = Complex(half[k]);
    full[m - k] = std::conj(full[k]);
  }
  Spectrum time(m);
  dft(full, time, true);
  for (std::size_t t = 0; t < m; ++t) out[t] = time[t].real();
}

}  // namespace

// Level k is resample(bandlimit(frame, h_k), mipLength). Both steps act on the one spectrum of
// the frame, so the frame is transformed once and each level costs one inverse transform of its
// own length, through the half-length real transform. This equals the two-step form up to
// rounding in the last bits.
std::vector<float> mipmaps(std::span<const float> frame, std::uint32_t count) {
  std::vector<float> out;
  const auto n = static_cast<std::uint32_t>(frame.size());
  if (count == 0 || n == 0) return out;
  out.reserve(std::max<std::size_t>(3 * static_cast<std::size_t>(n), 16));
  const std::vector<ComplexD> x = halfSpectrum(frame);
  const float scale = 1.0f / static_cast<float>(n);
  std::vector<ComplexD> y;
  std::vector<double> level;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t h = levelHarmonics(n, k);
    const std::uint32_t m = mipLength(n, k);
    // Bins below `end` survive: band-limiting keeps k ≤ h (so an even frame's Nyquist bin only
    // when h ≥ n/2); a length change keeps k < ⌈min(n, m)/2⌉ and never the new Nyquist bin.
    const std::size_t c = std::min(n, m);
    const std::size_t end = std::min<std::size_t>(m == n ? x.size() : c - c / 2, static_cast<std::size_t>(h) + 1);
    if (m == n && end == x.size()) {
      // Nothing to remove and no length change: the level is the frame itself, exactly.
      out.insert(out.end(), frame.begin(), frame.end());
      continue;
    }
    y.assign(m / 2 + 1, ComplexD{});
    std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(std::min(end, y.size())), y.begin());
    level.resize(m);
    hermitianInverse(y, level);
    for (double v : level) out.push_back(static_cast<float>(v) * scale);
  }
  return out;
}

}  // namespace morvane
