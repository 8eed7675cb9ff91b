// The timbral attributes (spectral gains and phase shifts, phase warps, oversampled shapers,
// crushing, noise) and the table builder that sweeps them over columns, rows and layers.
#include "morvane/transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cubic.h"
#include "dsp.h"
#include "morvane/error.h"

namespace morvane {
namespace detail {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

enum Attribute : std::uint32_t {
  kBrightness = 0,
  kFilter = 1,
  kOddEven = 2,
  kSkew = 3,
  kFold = 4,
  kDrive = 5,
  kSync = 6,
  kFormant = 7,
  kCrush = 8,
  kNoise = 9,
  kLowPass = 10,
  kHighPass = 11,
  kBandPass = 12,
  kDispersion = 13,
  kAllPass = 14,
  kComb = 15,
};

float peakOf(std::span<const float> frame) {
  float peak = 0.0f;
  for (float s : frame) peak = std::max(peak, std::abs(s));
  return peak;
}

// Resynthesis with DC removed and harmonic k (1 ≤ k < h) scaled by gain(k), phases untouched.
template <class Gain>
std::vector<float> scaleHarmonics(std::span<const float> frame, Gain gain) {
  SpectrumPair spectrum = analyze_frame(frame);
  spectrum.magnitudes[0] = 0.0f;
  for (std::size_t k = 1; k < spectrum.magnitudes.size(); ++k) spectrum.magnitudes[k] *= gain(static_cast<float>(k));
  return synthesize_frame(spectrum.magnitudes, spectrum.phases, frame.size());
}

// Butterworth-like magnitude of order 8: 1/√(1 + x⁸), x = k/f for a low-pass, f/k for a high-pass.
float slope8(float x) { return 1.0f / std::sqrt(1.0f + std::pow(x, 8.0f)); }

// Resonant bump of up to 6× at the cut-off harmonic f, measured in octaves; only for a < 0.
float resonance(float k, float f, float a) {
  if (a >= 0.0f) return 1.0f;
  const float octaves = std::log2(k / f);
  return 1.0f + 5.0f * std::abs(a) * std::exp(-(octaves * octaves) / 0.045f);
}

// The gains of the last spectral-gain call, by attribute, amount and bin count: a selection of frames
// gets one amount frame after frame, and the gains' powers and exponentials would otherwise cost
// as much as the transforms.
struct GainTable {
  std::uint32_t attribute = kAttributeCount;
  float amount = 0.0f;
  std::size_t bins = 0;
  std::vector<float> gains;
};

// scaleHarmonics with gain(k) taken from the table, and for an even length straight on the
// transform's bins: a real gain scales a bin's real and imaginary parts alike, so the magnitudes
// and phases need not be formed and turned back. Equal to scaleHarmonics up to rounding.
template <class Gain>
std::vector<float> scaleByGains(std::span<const float> frame, std::uint32_t attribute, float a, Gain gain) {
  const std::size_t n = frame.size();
  const std::size_t h = n / 2;
  thread_local GainTable table;
  if (table.attribute != attribute || table.amount != a || table.bins != h) {
    table.gains.resize(h);
    for (std::size_t k = 1; k < h; ++k) table.gains[k] = gain(static_cast<float>(k));
    table.attribute = attribute;
    table.amount = a;
    table.bins = h;
  }
  const std::vector<float>& gains = table.gains;
  if (n < 2 || n % 2 != 0)
    return scaleHarmonics(frame, [&gains](float k) { return gains[static_cast<std::size_t>(k)]; });
  thread_local std::vector<float> half;
  half.resize(n + 2);
  float *re = half.data(), *im = re + h + 1;
  realForward(frame, re, im);
  // DC goes, and the Nyquist bin, which the synthesis of magnitudes never sets.
  re[0] = im[0] = re[h] = im[h] = 0.0f;
  for (std::size_t k = 1; k < h; ++k) {
    re[k] *= gains[k];
    im[k] *= gains[k];
  }
  std::vector<float> out(n);
  realInverse(re, im, out, 1.0f / static_cast<float>(n));
  return out;
}

std::vector<float> spectralGain(std::span<const float> frame, std::uint32_t attribute, float a) {
  const float h = static_cast<float>(frame.size() / 2);
  const float size = std::abs(a);
  switch (attribute) {
    case kBrightness:
      return scaleByGains(frame, attribute, a, [a](float k) { return std::pow(k, a); });
    case kFilter:
      if (a > 0.0f) {
        const float f = std::pow(h, a);
        return scaleByGains(frame, attribute, a, [f](float k) { return slope8(f / k); });
      } else {
        const float f = std::pow(h, 1.0f + a);
        return scaleByGains(frame, attribute, a, [f](float k) { return slope8(k / f); });
      }
    case kOddEven:
      return scaleByGains(frame, attribute, a, [a](float k) {
        const bool even = std::fmod(k, 2.0f) == 0.0f;
        if (a < 0.0f) return even ? 1.0f + a : 1.0f;
        return even ? 1.0f : 1.0f - a;
      });
    case kLowPass: {
      const float f = std::pow(h, 1.0f - size);
      return scaleByGains(frame, attribute, a, [f, a](float k) { return slope8(k / f) * resonance(k, f, a); });
    }
    case kHighPass: {
      const float f = std::pow(h, size);
      return scaleByGains(frame, attribute, a, [f, a](float k) { return slope8(f / k) * resonance(k, f, a); });
    }
    case kBandPass: {
      // The sign picks the centre (a quarter or three quarters up the octaves); |a| the width.
      const float centre = (a < 0.0f ? 0.25f : 0.75f) * std::log2(h);
      const float width = 1.0f - size;
      const float sigma = 20.0f * width * width + 0.5f;
      return scaleByGains(frame, attribute, a, [centre, sigma](float k) {
        const float d = std::log2(k) - centre;
        return std::exp(-(d * d) / (2.0f * sigma * sigma));
      });
    }
    default: {  // kComb: multiples of S lose up to all of their level.
      const float period = a < 0.0f ? 3.0f : 6.0f;
      return scaleByGains(frame, attribute, a, [size, period](float k) {
        return 1.0f - (size / 2.0f) * (std::cos(2.0f * kPi * k / period) + 1.0f);
      });
    }
  }
}

// Harmonic k takes the level found at k/s (s = 2^(2a)), linearly between bins, with the phase
// of the nearer bin; harmonic 1 keeps its own when squeezed below it.
std::vector<float> formant(std::span<const float> frame, float a) {
  const SpectrumPair in = analyze_frame(frame);
  const std::size_t h = in.magnitudes.size();
  const float s = std::exp2(2.0f * a);
  std::vector<float> m(h, 0.0f), phi(h, 0.0f);
  for (std::size_t k = 1; k < h; ++k) {
    const float src = static_cast<float>(k) / s;
    if (src < 1.0f) {
      if (k == 1) {
        m[1] = in.magnitudes[1];
        phi[1] = in.phases[1];
      }
      continue;
    }
    const auto i = static_cast<std::size_t>(src);
    const std::size_t j = i + 1;
    if (j >= h) break;  // this bin and all above it stay silent
    const float t = src - static_cast<float>(i);
    m[k] = (1.0f - t) * in.magnitudes[i] + t * in.magnitudes[j];
    phi[k] = t < 0.5f ? in.phases[i] : in.phases[j];
  }
  return synthesize_frame(m, phi, frame.size());
}

// The unit rotations of the last phase-shift call, by attribute, amount and bin count: a selection
// of frames gets one amount frame after frame, and forming every bin's magnitude and phase and
// turning them back would cost several times the transforms.
struct RotationTable {
  std::uint32_t attribute = kAttributeCount;
  float amount = 0.0f;
  std::size_t bins = 0;
  std::vector<float> cos, sin;
};

// Phase shifts keep every magnitude, so only DC needs mending: the output's level is the input's
// own signed mean. For an even length each bin is turned by e^{i·shift(k)} on the transform's bins
// (equal to shifting the analysed phases up to rounding); the Nyquist bin goes, as resynthesis
// from magnitudes never sets it.
template <class Shift>
std::vector<float> shiftPhases(std::span<const float> frame, std::uint32_t attribute, float a, Shift shift) {
  const std::size_t n = frame.size();
  const std::size_t h = n / 2;
  const float offset = mean(frame);
  if (n < 2 || n % 2 != 0) {
    SpectrumPair spectrum = analyze_frame(frame);
    for (std::size_t k = 1; k < spectrum.phases.size(); ++k) spectrum.phases[k] += shift(k);
    std::vector<float> out = synthesize_frame(spectrum.magnitudes, spectrum.phases, n);
    const float level = offset - (spectrum.magnitudes.empty() ? 0.0f : spectrum.magnitudes[0]);
    for (float& s : out) s += level;
    return out;
  }
  thread_local RotationTable table;
  if (table.attribute != attribute || table.amount != a || table.bins != h) {
    table.cos.resize(h);
    table.sin.resize(h);
    for (std::size_t k = 1; k < h; ++k) {
      // The shift is the same single-precision angle the phases were shifted by; its cosine and
      // sine in double keep a large angle's rotation exact to the float's own rounding.
      const double phi = shift(k);
      table.cos[k] = static_cast<float>(std::cos(phi));
      table.sin[k] = static_cast<float>(std::sin(phi));
    }
    table.attribute = attribute;
    table.amount = a;
    table.bins = h;
  }
  thread_local std::vector<float> half;
  half.resize(n + 2);
  float *re = half.data(), *im = re + h + 1;
  realForward(frame, re, im);
  re[0] = im[0] = re[h] = im[h] = 0.0f;
  const float* c = table.cos.data();
  const float* s = table.sin.data();
  for (std::size_t k = 1; k < h; ++k) {
    const float x = re[k], y = im[k];
    re[k] = x * c[k] - y * s[k];
    im[k] = x * s[k] + y * c[k];
  }
  std::vector<float> out(n);
  realInverse(re, im, out, 1.0f / static_cast<float>(n));
  for (float& v : out) v += offset;
  return out;
}

// Catmull-Rom read at position p (in samples), indices wrapping around the cycle.
float cubic_at_wrapped(std::span<const float> frame, float p) {
  const auto n = static_cast<std::int64_t>(frame.size());
  const float base = std::floor(p);
  const float t = p - base;
  const auto i = static_cast<std::int64_t>(base);
  const auto at = [&](std::int64_t j) { return frame[static_cast<std::size_t>(((j % n) + n) % n)]; };
  return catmullRom(at(i - 1), at(i), at(i + 1), at(i + 2), t);
}

// Output sample i reads the frame at u(i/n) × n, u mapping [0, 1) onto the cycle.
template <class Warp>
std::vector<float> warpPhase(std::span<const float> frame, Warp u) {
  const float n = static_cast<float>(frame.size());
  std::vector<float> out(frame.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = cubic_at_wrapped(frame, u(static_cast<float>(i) / n) * n);
  return out;
}

std::vector<float> skew(std::span<const float> frame, float a) {
  if (a < 0.0f) {
    const float e = 1.0f - 3.0f * a;
    return warpPhase(frame, [e](float x) { return std::pow(x, e); });
  }
  const float s = 0.5f + 0.49f * a;  // where the middle of the cycle moves to
  return warpPhase(frame, [s](float x) { return x < s ? 0.5f * x / s : 0.5f + 0.5f * (x - s) / (1.0f - s); });
}

std::vector<float> sync(std::span<const float> frame, float a) {
  const float r = std::exp2(3.0f * a);  // restarts per cycle, 1/8 to 8
  return warpPhase(frame, [r](float x) {
    const float v = r * x;
    return v - std::floor(v);
  });
}

// The shaper runs at 8× the length so that its products up to 8n/2 exist before the return to
// n samples keeps only the harmonics below n/2.
template <class Shape>
std::vector<float> oversampledShape(std::span<const float> frame, Shape y) {
  std::vector<float> up = resample_frame(frame, 8 * frame.size());
  for (float& x : up) x = y(x);
  return resample_frame(up, frame.size());
}

std::vector<float> fold(std::span<const float> frame, float a) {
  const float g = 1.0f + 7.0f * std::abs(a);
  if (a > 0.0f) return oversampledShape(frame, [g](float x) { return std::sin(kPi * g * x / 2.0f); });
  return oversampledShape(frame, [g](float x) {
    // Triangle of period 4 through (−1, −1) and (1, 1): the identity on [−1, 1] when g = 1.
    float t = std::fmod(g * x + 1.0f, 4.0f);
    if (t < 0.0f) t += 4.0f;
    return t < 2.0f ? t - 1.0f : 3.0f - t;
  });
}

std::vector<float> drive(std::span<const float> frame, float a) {
  if (a < 0.0f) {
    const float e = 1.0f - 3.0f * a;
    return oversampledShape(frame, [e](float x) {
      const float y = std::pow(std::abs(x), e);
      return x > 0.0f ? y : (x < 0.0f ? -y : 0.0f);
    });
  }
  const float g = 1.0f + 15.0f * a;
  const float norm = std::tanh(g);
  return oversampledShape(frame, [g, norm](float x) { return std::tanh(g * x) / norm; });
}

std::vector<float> crush(std::span<const float> frame, float a) {
  std::vector<float> out(frame.size());
  if (a < 0.0f) {
    // F = 4·(n/4)^((1+a)²) held levels per cycle: 4 at a = −1, nearly n as a nears 0.
    const float n = static_cast<float>(frame.size());
    const float e = (1.0f + a) * (1.0f + a);
    const float held = 4.0f * std::pow(n / 4.0f, e);
    const auto step = static_cast<std::size_t>(std::max(1.0f, std::round(n / std::max(held, 1.0f))));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = frame[i - i % step];
    return out;
  }
  // b = 2 + 14·(1−a)² bits: L = 2^(b−1) steps per unit, from 2 at a = 1 to 2^15 near 0.
  const float bits = 2.0f + 14.0f * (1.0f - a) * (1.0f - a);
  const float levels = std::exp2(bits - 1.0f);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::round(frame[i] * levels) / levels;
  return out;
}

std::vector<float> noise(std::span<const float> frame, float a, std::uint32_t noiseSeed) {
  // xorshift32 from an odd, never-zero state derived from the seed.
  std::uint32_t s = ((noiseSeed * 0x9E3779B9u) & ~1u) ^ 0x6A09E667u;
  std::vector<float> sound(frame.size());
  for (float& v : sound) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    const float u = static_cast<float>(s) * 0x1p-32f;
    v = 2.0f * u - 1.0f;
  }
  if (a < 0.0f) sound = scaleHarmonics(sound, [](float k) { return 1.0f / (1.0f + k / 8.0f); });
  const float noisePeak = std::max(peakOf(sound), 1e-6f);
  const float level = std::max(peakOf(frame), 0.001f);
  const float mix = std::abs(a);
  std::vector<float> out(frame.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (1.0f - mix) * frame[i] + mix * level * (sound[i] / noisePeak);
  return out;
}

bool actsOnHarmonics(std::uint32_t attribute, float a) {
  switch (attribute) {
    case kSkew:
    case kFold:
    case kDrive:
    case kSync:
    case kCrush:
      return false;
    case kNoise:
      return a < 0.0f;
    default:
      return true;
  }
}

// Attributes 0 to 15 only; the callers check the number.
std::vector<float> apply_attr(std::span<const float> frame, std::uint32_t attribute, float amount,
                              std::uint32_t noiseSeed) {
  // A NaN amount would reach the integer step of Crush; it is treated as no amount at all.
  if (frame.empty() || std::isnan(amount)) return {frame.begin(), frame.end()};
  const float a = std::clamp(amount, -1.0f, 1.0f);
  if (a == 0.0f) return {frame.begin(), frame.end()};
  // A frame of one sample has no harmonic bin, so the attributes that act on harmonics (the dark
  // noise's filter among them) have nothing to change and give it back as it is. The warps,
  // shapers, crushing and white noise act on samples and work on it as on any frame.
  if (frame.size() == 1 && actsOnHarmonics(attribute, a)) return {frame.begin(), frame.end()};
  switch (attribute) {
    case kSkew:
      return skew(frame, a);
    case kFold:
      return fold(frame, a);
    case kDrive:
      return drive(frame, a);
    case kSync:
      return sync(frame, a);
    case kFormant:
      return formant(frame, a);
    case kCrush:
      return crush(frame, a);
    case kNoise:
      return noise(frame, a, noiseSeed);
    case kDispersion:
      // φ[k] + π·a·k²/64, with k² exact as an integer.
      return shiftPhases(frame, attribute, a, [a](std::size_t k) {
        const auto k2 = static_cast<std::uint64_t>(k) * k;
        return kPi * a * static_cast<float>(k2) / 64.0f;
      });
    case kAllPass:
      return shiftPhases(frame, attribute, a,
                         [a](std::size_t k) { return -16.0f * a * std::atan(static_cast<float>(k) / 8.0f); });
    default:
      return spectralGain(frame, attribute, a);
  }
}

}  // namespace
}  // namespace detail

std::vector<float> applyAttr(std::span<const float> frame, std::uint32_t attribute, float amount) {
  if (attribute >= kAttributeCount) throw BareError("unknown attribute");
  return detail::apply_attr(frame, attribute, amount, 0);
}

std::vector<float> propagate(std::span<const float> seed, std::uint32_t cols, std::uint32_t rows, std::uint32_t layers,
                             std::uint32_t xAttr, float xRange, std::uint32_t yAttr, float yRange, std::uint32_t zAttr,
                             float zRange, bool centered, bool normalize, std::uint32_t noiseSeed) {
  if (seed.empty() || cols == 0 || rows == 0 || layers == 0)
    throw BareError("seed, columns, rows and layers must be non-empty");
  // Amount at index i of c: range·t or range·(2t − 1) with t = i/(c − 1); 0 on an axis of one.
  const auto amountAt = [centered](float range, std::uint32_t i, std::uint32_t c) {
    if (c == 1) return 0.0f;
    const float t = static_cast<float>(i) / static_cast<float>(c - 1);
    return centered ? range * (2.0f * t - 1.0f) : range * t;
  };
  const auto step = [noiseSeed](const std::vector<float>& from, std::uint32_t attribute, float amount) {
    if (attribute >= kAttributeCount) return from;
    return detail::apply_attr(from, attribute, amount, noiseSeed);
  };
  const std::size_t n = seed.size();
  const std::vector<float> seedFrame(seed.begin(), seed.end());
  std::vector<float> out;
  // The product can pass a 32-bit size_t in the WebAssembly build; a reserve that wrapped would
  // only be too small, but one that cannot be met is left to the growing vector to report.
  const double total = static_cast<double>(cols) * rows * layers * static_cast<double>(n);
  if (total <= static_cast<double>(out.max_size())) out.reserve(static_cast<std::size_t>(total));
  for (std::uint32_t z = 0; z < layers; ++z) {
    const std::vector<float> layer = step(seedFrame, zAttr, amountAt(zRange, z, layers));
    for (std::uint32_t y = 0; y < rows; ++y) {
      const std::vector<float> row = step(layer, yAttr, amountAt(yRange, y, rows));
      for (std::uint32_t x = 0; x < cols; ++x) {
        std::vector<float> cell = step(row, xAttr, amountAt(xRange, x, cols));
        if (normalize) {
          const float cellMean = detail::mean(cell);
          for (float& s : cell) s -= cellMean;
          const float peak = detail::peakOf(cell);
          if (peak > 0.001f) {
            for (float& s : cell) s /= peak;
          } else {
            std::fill(cell.begin(), cell.end(), 0.0f);
          }
        }
        out.insert(out.end(), cell.begin(), cell.end());
      }
    }
  }
  return out;
}

}  // namespace morvane
