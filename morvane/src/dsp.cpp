// Frame analysis and synthesis, band-limiting, frequency-domain resampling and mip levels.
#include "dsp.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <string>

#include "morvane/dsp.h"
#include "morvane/error.h"

namespace morvane {
namespace detail {

Spectrum fft_real(std::span<const float> frame) {
  const std::size_t n = frame.size();
  Spectrum out(n);
  if (n >= 2 && n % 2 == 0) {
    // A real frame's spectrum is Hermitian: the half-length real transform gives bins 0 to n/2,
    // and the rest are their conjugates.
    thread_local std::vector<float> half;
    half.resize(n + 2);
    float *re = half.data(), *im = re + n / 2 + 1;
    realForward(frame, re, im);
    out[0] = Complex(re[0], im[0]);
    for (std::size_t k = 1; k <= n / 2; ++k) {
      out[k] = Complex(re[k], im[k]);
      out[n - k] = Complex(re[k], -im[k]);
    }
    return out;
  }
  Spectrum in(frame.begin(), frame.end());
  dft(in, out, false);
  return out;
}

std::vector<float> ifft_real(std::span<const Complex> spectrum, std::size_t n) {
  const std::size_t length = spectrum.size();
  const float scale = 1.0f / static_cast<float>(n);
  std::vector<float> result(length);
  if (length >= 2 && length % 2 == 0) {
    // The real part of the inverse is the inverse of the spectrum's Hermitian part,
    // (Y[k] + conj(Y[L − k]))/2, which for the Hermitian spectra of every caller is Y itself.
    const std::size_t bins = length / 2 + 1;
    thread_local std::vector<float> half;
    half.resize(2 * bins);
    float *re = half.data(), *im = re + bins;
    for (std::size_t k = 0; k < bins; ++k) {
      const Complex a = spectrum[k], b = spectrum[(length - k) % length];
      re[k] = 0.5f * (a.real() + b.real());
      im[k] = 0.5f * (a.imag() - b.imag());
    }
    realInverse(re, im, result, scale);
    return result;
  }
  Spectrum out(length);
  dft(spectrum, out, true);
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

// Bins 0 to ⌊n/2⌋ of the frame's transform in split form.
void halfSpectrum(std::span<const float> frame, float* re, float* im) {
  const std::size_t n = frame.size();
  if (n % 2 == 0) {
    realForward(frame, re, im);
    return;
  }
  const Spectrum full = fft_real(frame);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    re[k] = full[k].real();
    im[k] = full[k].imag();
  }
}

// out = scale × the real inverse transform of the Hermitian spectrum whose bins 0 to ⌊m/2⌋ are
// given in split form.
void hermitianInverse(const float* re, const float* im, std::span<float> out, float scale) {
  const std::size_t m = out.size();
  if (m % 2 == 0) {
    realInverse(re, im, out, scale);
    return;
  }
  Spectrum full(m);
  full[0] = Complex(re[0], 0.0f);
  for (std::size_t k = 1; k <= m / 2; ++k) {
    full[k] = Complex(re[k], im[k]);
    full[m - k] = std::conj(full[k]);
  }
  Spectrum time(m);
  dft(full, time, true);
  for (std::size_t t = 0; t < m; ++t) out[t] = time[t].real() * scale;
}

}  // namespace

std::uint64_t mipSetLength(std::uint32_t n, std::uint32_t count) {
  if (n == 0) return 0;
  // From level 32 on the shift leaves a single harmonic, so every further level is 8 samples.
  constexpr std::uint32_t kShifts = 32;
  std::uint64_t total = 0;
  for (std::uint32_t k = 0; k < std::min(count, kShifts); ++k) total += mipLength(n, k);
  if (count > kShifts) total += std::uint64_t{8} * (count - kShifts);
  return total;
}

// Level k is resample(bandlimit(frame, h_k), mipLength). Both steps act on the one spectrum of
// the frame, so the frame is transformed once and each level costs one inverse transform of its
// own length, through the half-length real transform. This equals the two-step form up to
// rounding in the last bits.
void mipmapsInto(std::span<const float> frame, std::uint32_t count, std::span<float> out) {
  const auto n = static_cast<std::uint32_t>(frame.size());
  const std::uint64_t total = mipSetLength(n, count);
  if (total > out.size())
    throw MorvaneError::invalidArgument(std::to_string(count) + " levels of a " + std::to_string(n) +
                                        "-sample frame take " + std::to_string(total) + " samples, more than the " +
                                        std::to_string(out.size()) + " given");
  if (total == 0) return;
  // Room for the bins of the longest level: a frame below 8 samples has levels longer than itself,
  // which read zeros past its own bins.
  const std::size_t bins = n / 2 + 1;
  const std::size_t room = std::max<std::size_t>(bins, std::max<std::uint32_t>(n, 8) / 2 + 1);
  thread_local std::vector<float> half;
  half.resize(2 * room);
  float *re = half.data(), *im = re + room;
  halfSpectrum(frame, re, im);
  std::fill(re + bins, re + room, 0.0f);
  std::fill(im + bins, im + room, 0.0f);
  const float scale = 1.0f / static_cast<float>(n);
  float* level = out.data();
  // The levels keep fewer and fewer bins, so the spectrum is cut in place as they go.
  std::size_t kept = bins;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t h = levelHarmonics(n, k);
    const std::uint32_t m = mipLength(n, k);
    // Bins below `end` survive: band-limiting keeps k ≤ h (so an even frame's Nyquist bin only
    // when h ≥ n/2); a length change keeps k < ⌈min(n, m)/2⌉ and never the new Nyquist bin.
    const std::size_t c = std::min(n, m);
    const std::size_t end = std::min<std::size_t>(m == n ? bins : c - c / 2, static_cast<std::size_t>(h) + 1);
    if (m == n && end == bins) {
      // Nothing to remove and no length change: the level is the frame itself, exactly. Only
      // level 0 can be one, so a frame that already sits there stays as it is.
      if (frame.data() != level) std::copy(frame.begin(), frame.end(), level);
    } else {
      if (end < kept) {
        std::fill(re + end, re + kept, 0.0f);
        std::fill(im + end, im + kept, 0.0f);
        kept = end;
      }
      hermitianInverse(re, im, {level, m}, scale);
    }
    level += m;
  }
  // Scratch stays for the frame sizes a table has; one outsized frame's does not.
  constexpr std::size_t kKeptScratch = std::size_t{1} << 16;
  if (half.size() > kKeptScratch) std::vector<float>().swap(half);
}

std::vector<float> mipmaps(std::span<const float> frame, std::uint32_t count) {
  std::vector<float> out(mipSetLength(static_cast<std::uint32_t>(frame.size()), count));
  mipmapsInto(frame, count, out);
  return out;
}

}  // namespace morvane
