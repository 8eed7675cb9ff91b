// The timbral attributes and propagate against closed forms, double-precision references of the
// warps and shapers, and nested single-attribute calls.
#include "morvane/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "morvane/dsp.h"
#include "morvane/error.h"
#include "oracle.h"

namespace morvane {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Harmonic k of a frame, from a direct double-precision correlation: level 2|X|/n and phase.
std::complex<double> bin(const std::vector<float>& frame, std::size_t k) {
  const std::size_t n = frame.size();
  std::complex<double> sum{};
  for (std::size_t t = 0; t < n; ++t)
    sum += static_cast<double>(frame[t]) * std::polar(1.0, -2.0 * kPi * static_cast<double>((k * t) % n) / n);
  return sum * (2.0 / static_cast<double>(n));
}
double level(const std::vector<float>& frame, std::size_t k) { return std::abs(bin(frame, k)); }

double mean(const std::vector<float>& frame) {
  double sum = 0;
  for (float s : frame) sum += s;
  return sum / static_cast<double>(frame.size());
}

double peak(const std::vector<float>& frame) {
  double p = 0;
  for (float s : frame) p = std::max(p, std::abs(static_cast<double>(s)));
  return p;
}

std::vector<float> plus(std::vector<float> a, const std::vector<float>& b, float offset = 0.0f) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i] + offset;
  return a;
}

// A frame with energy in every harmonic and a mean, so every attribute has something to change.
std::vector<float> richFrame(std::size_t n) {
  std::vector<float> frame(n);
  for (std::size_t t = 0; t < n; ++t) {
    const double x = static_cast<double>(t) / static_cast<double>(n);
    frame[t] = static_cast<float>(0.6 * (2.0 * x - 1.0) + 0.3 * std::sin(2.0 * kPi * 3.0 * x) + 0.1);
  }
  return frame;
}

TEST(Attributes, ZeroAmountAndEmptyFramesAreCopiesAndLargeAmountsClamp) {
  const auto frame = richFrame(64);
  const std::vector<float> single{0.37f};
  for (std::uint32_t attr = 0; attr < kAttributeCount; ++attr) {
    SCOPED_TRACE("attribute " + std::to_string(attr));
    EXPECT_EQ(applyAttr(frame, attr, 0.0f), frame);
    EXPECT_EQ(applyAttr(frame, attr, -0.0f), frame);
    EXPECT_EQ(applyAttr(single, attr, 0.0f), single);
    EXPECT_TRUE(applyAttr({}, attr, 0.8f).empty());
    EXPECT_EQ(applyAttr(frame, attr, 1.5f), applyAttr(frame, attr, 1.0f));
    EXPECT_EQ(applyAttr(frame, attr, -1.5f), applyAttr(frame, attr, -1.0f));
    EXPECT_NE(applyAttr(frame, attr, 0.5f), frame);
    EXPECT_EQ(applyAttr(frame, attr, 0.5f).size(), frame.size());
  }
}

TEST(Attributes, ThoseActingOnHarmonicsGiveAOneSampleFrameBack) {
  const std::vector<float> single{0.37f};
  for (std::uint32_t attr : {0u, 1u, 2u, 7u, 10u, 11u, 12u, 13u, 14u, 15u})
    for (float a : {-1.0f, 0.5f, 1.0f}) EXPECT_EQ(applyAttr(single, attr, a), single) << "attr " << attr << " a " << a;
  for (float a : {-1.0f, -0.5f}) EXPECT_EQ(applyAttr(single, 9, a), single) << "dark noise a " << a;
}

// The attributes that act on samples, on a frame of one sample, against their closed forms.
struct OneSampleCase {
  const char* name;
  std::uint32_t attr;
  float amount;
  float in;
  double out;
};

void PrintTo(const OneSampleCase& c, std::ostream* os) { *os << c.name; }

class OneSample : public ::testing::TestWithParam<OneSampleCase> {};

TEST_P(OneSample, IsShapedLikeAnyFrame) {
  const OneSampleCase c = GetParam();
  const auto result = applyAttr(std::vector<float>{c.in}, c.attr, c.amount);
  ASSERT_EQ(result.size(), 1u);
  // One value shaped in single precision; the 8× resampling of a constant only rounds.
  EXPECT_NEAR(result[0], c.out, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneSample,
    ::testing::Values(
        // A warp reads the cycle's one sample wherever it maps.
        OneSampleCase{"phase_bend", 3, -1.0f, 0.3f, 0.3}, OneSampleCase{"skew", 3, 1.0f, 0.3f, 0.3},
        OneSampleCase{"sync", 6, 1.0f, 0.3f, 0.3}, OneSampleCase{"sub_sync", 6, -1.0f, 0.3f, 0.3},
        OneSampleCase{"sine_fold", 4, 1.0f, 0.3f, std::sin(kPi * 8.0 * 0.3 / 2.0)},  // −0.588
        OneSampleCase{"triangle_fold", 4, -1.0f, 0.3f, -0.4},                        // 8·0.3 + 1 = 3.4 → 3 − 3.4
        OneSampleCase{"saturate", 5, 1.0f, 0.3f, std::tanh(16.0 * 0.3) / std::tanh(16.0)},  // 0.99987
        OneSampleCase{"sharpen", 5, -1.0f, -0.5f, -0.0625},                                 // −|x|⁴
        OneSampleCase{"bit_crush", 8, 1.0f, 0.3f, 0.5}, OneSampleCase{"decimate", 8, -1.0f, 0.3f, 0.3},
        // The stream's first value is positive, so the noise is +1 at the frame's peak (0.001 on silence).
        OneSampleCase{"white_noise", 9, 1.0f, -0.3f, 0.3},
        OneSampleCase{"white_noise_mix", 9, 0.25f, -0.4f, 0.75 * -0.4 + 0.25 * 0.4},
        OneSampleCase{"white_noise_on_silence", 9, 1.0f, 0.0f, 0.001}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Attributes, UnknownAttributeIsRejectedBeforeTheFrameIsRead) {
  for (std::uint32_t attr : {16u, 17u, kNone}) {
    for (const std::vector<float>& frame : {std::vector<float>{}, richFrame(16)}) {
      try {
        applyAttr(frame, attr, 0.5f);
        ADD_FAILURE() << "attribute " << attr << " was accepted";
      } catch (const BareError& e) {
        EXPECT_STREQ(e.what(), "unknown attribute");
      }
    }
  }
}

// One harmonic in, one harmonic measured out: out level = gain × in level.
struct Probe {
  const char* name;
  std::uint32_t attr;
  float amount;
  std::size_t in;   // harmonic of the input cosine (amplitude 0.5, phase 0.3)
  std::size_t out;  // harmonic measured
  double gain;      // expected level ratio
  double tolerance;
};

void PrintTo(const Probe& p, std::ostream* os) { *os << p.name; }

class HarmonicProbe : public ::testing::TestWithParam<Probe> {};

constexpr std::size_t kProbeSize = 256;  // h = 128 bins
constexpr double kH = kProbeSize / 2;

TEST_P(HarmonicProbe, KeepsOrSilencesTheHarmonic) {
  const Probe p = GetParam();
  // No mean: the shapers' odd symmetry (no even harmonics from a lone odd one) holds only without DC.
  const auto frame = testing::harmonic(kProbeSize, static_cast<double>(p.in), 0.5, 0.3);
  const auto result = applyAttr(frame, p.attr, p.amount);
  EXPECT_NEAR(level(result, p.out), 0.5 * p.gain, 0.5 * p.tolerance);
}

// Gains from the closed forms of each attribute, in double precision.
const double kButterHp1 = 1.0 / std::sqrt(1.0 + std::pow(kH, 8));  // high-pass at f = h, harmonic 1
const double kComb1 = 1.0 - 0.5 * (std::cos(2.0 * kPi / 3.0) + 1.0);

INSTANTIATE_TEST_SUITE_P(
    Catalogue, HarmonicProbe,
    ::testing::Values(
        Probe{"BrightnessKeepsTheFundamental", 0, 0.8f, 1, 1, 1.0, 1e-5},
        Probe{"BrightnessTiltsHarmonic5", 0, -0.7f, 5, 5, std::pow(5.0, -0.7), 1e-5},
        Probe{"FilterHighPassSilencesTheFundamental", 1, 1.0f, 1, 1, kButterHp1, 1e-6},
        Probe{"FilterLowPassAtItsCutoff", 1, -1.0f, 1, 1, 1.0 / std::sqrt(2.0), 1e-5},
        Probe{"FilterLowPassSilencesHarmonic64", 1, -1.0f, 64, 64, 0.0, 1e-6},
        Probe{"FilterHalfwayHighPass", 1, 0.5f, 5, 5, 1.0 / std::sqrt(1.0 + std::pow(std::sqrt(kH) / 5.0, 8)), 1e-5},
        Probe{"OddOnlySilencesEven", 2, -1.0f, 2, 2, 0.0, 1e-6}, Probe{"OddOnlyKeepsOdd", 2, -1.0f, 3, 3, 1.0, 1e-5},
        Probe{"EvenOnlySilencesTheFundamental", 2, 1.0f, 1, 1, 0.0, 1e-6},
        Probe{"EvenOnlyKeepsEven", 2, 1.0f, 2, 2, 1.0, 1e-5}, Probe{"HalfEvenOnlyHalvesOdd", 2, 0.5f, 3, 3, 0.5, 1e-5},
        Probe{"FoldIsOddSymmetric", 4, 0.6f, 1, 2, 0.0, 1e-5},
        Probe{"TriangleFoldIsOddSymmetric", 4, -0.6f, 1, 2, 0.0, 1e-5},
        Probe{"DriveIsOddSymmetric", 5, 0.6f, 1, 2, 0.0, 1e-5},
        Probe{"SharpenIsOddSymmetric", 5, -0.6f, 1, 2, 0.0, 1e-5},
        Probe{"TriangleFoldBelowItsKneeIsAGain", 4, -0.1f, 1, 1, 1.7, 1e-4},
        Probe{"SyncRepeatsEightTimes", 6, 1.0f, 1, 8, 1.0, 1e-4},
        Probe{"SyncLeavesNoFundamental", 6, 1.0f, 1, 1, 0.0, 1e-4},
        Probe{"FormantStretchMovesHarmonic2To4", 7, 0.5f, 2, 4, 1.0, 1e-5},
        Probe{"FormantStretchInterpolatesBetweenBins", 7, 0.5f, 2, 3, 0.5, 1e-5},
        Probe{"FormantStretchKeepsOnlyItsOwnFundamental", 7, 0.5f, 2, 1, 0.0, 1e-6},
        Probe{"FormantSqueezeMovesHarmonic4To2", 7, -0.5f, 4, 2, 1.0, 1e-5},
        Probe{"FormantSqueezeSilencesTheTopHalf", 7, -0.5f, 80, 80, 0.0, 1e-6},
        Probe{"LowPassAtOneKeepsTheFundamentalAtItsCutoff", 10, 1.0f, 1, 1, 1.0 / std::sqrt(2.0), 1e-5},
        Probe{"LowPassAtOneSilencesHarmonic32", 10, 1.0f, 32, 32, 0.0, 1e-5},
        Probe{"ResonantLowPassRaisesItsCutoffSixfold", 10, -1.0f, 1, 1, 6.0 / std::sqrt(2.0), 1e-4},
        Probe{"HighPassAtOneSilencesTheFundamental", 11, 1.0f, 1, 1, kButterHp1, 1e-6},
        Probe{"ResonantHighPassSilencesTheFundamental", 11, -1.0f, 1, 1, 0.0, 1e-6},
        Probe{"LowBandSilencesHarmonic64", 12, -1.0f, 64, 64, 0.0, 1e-6},
        Probe{"HighBandSilencesTheFundamental", 12, 1.0f, 1, 1, 0.0, 1e-6},
        Probe{"HighBandPeaksAtItsCentre", 12, 1.0f, 38, 38, std::exp(-std::pow(std::log2(38.0) - 5.25, 2) / 0.5), 1e-5},
        Probe{"DispersionKeepsMagnitudes", 13, 0.7f, 9, 9, 1.0, 1e-5},
        Probe{"AllPassKeepsMagnitudes", 14, -0.7f, 9, 9, 1.0, 1e-5},
        Probe{"CombEvery3rdSilences3", 15, -1.0f, 3, 3, 0.0, 1e-6},
        Probe{"CombEvery3rdSilences9", 15, -1.0f, 9, 9, 0.0, 1e-6},
        Probe{"CombEvery3rdThinsTheFundamental", 15, -1.0f, 1, 1, kComb1, 1e-5},
        Probe{"CombEvery6thSilences12", 15, 1.0f, 12, 12, 0.0, 1e-6},
        Probe{"CombEvery6thKeepsHarmonic3", 15, 1.0f, 3, 3, 1.0 - 0.5 * (std::cos(kPi) + 1.0), 1e-5},
        Probe{"HalfCombHalvesMultiples", 15, 0.5f, 6, 6, 0.5, 1e-5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Attributes, FramesOfTwoOrMoreSamplesKeepTheirLengthForEveryAttribute) {
  // Two and three samples leave only the DC bin; odd lengths have no Nyquist bin.
  for (std::size_t n : {2u, 3u, 5u, 33u}) {
    const auto frame = testing::randomFrame(n, static_cast<std::uint32_t>(n));
    for (std::uint32_t attr = 0; attr < kAttributeCount; ++attr)
      for (float a : {-1.0f, -0.4f, 0.4f, 1.0f}) {
        const auto result = applyAttr(frame, attr, a);
        ASSERT_EQ(result.size(), n) << "n " << n << " attr " << attr << " a " << a;
        EXPECT_TRUE(std::all_of(result.begin(), result.end(), [](float v) { return std::isfinite(v); }))
            << "n " << n << " attr " << attr << " a " << a;
      }
  }
}

TEST(Attributes, FormantTakesThePhaseOfTheNearerSourceBin) {
  // s = 2: harmonic k reads k/2, halfway between bins for odd k, where the upper bin's phase wins.
  const std::size_t n = 64;
  const auto frame = plus(testing::harmonic(n, 1, 0.4, 0.3), testing::harmonic(n, 2, 0.2, -1.1));
  const auto out = applyAttr(frame, 7, 0.5f);
  struct Case {
    std::size_t k;
    double level, phase;
  };
  for (const Case c : {Case{1, 0.4, 0.3}, Case{2, 0.4, 0.3}, Case{3, 0.3, -1.1}, Case{4, 0.2, -1.1}}) {
    const auto expected = std::polar(c.level, c.phase);
    EXPECT_NEAR(std::abs(bin(out, c.k) - expected), 0.0, 1e-5) << "harmonic " << c.k;
  }
}

TEST(Attributes, SpectralMagnitudeAttributesRemoveTheMean) {
  const auto frame = richFrame(128);
  for (std::uint32_t attr : {0u, 1u, 2u, 7u, 10u, 11u, 12u, 15u}) {
    for (float a : {-0.6f, 0.6f}) EXPECT_NEAR(mean(applyAttr(frame, attr, a)), 0.0, 1e-6) << attr << " " << a;
  }
}

// Harmonic k's gain under a spectral-gain attribute, from its closed form in double precision.
double closedGain(std::uint32_t attr, double a, double h, double k) {
  const double size = std::abs(a);
  const auto slope8 = [](double x) { return 1.0 / std::sqrt(1.0 + std::pow(x, 8.0)); };
  const auto resonance = [&](double f) {
    if (a >= 0) return 1.0;
    const double octaves = std::log2(k / f);
    return 1.0 + 5.0 * size * std::exp(-(octaves * octaves) / 0.045);
  };
  const bool even = std::fmod(k, 2.0) == 0.0;
  switch (attr) {
    case 0:
      return std::pow(k, a);
    case 1:
      return a > 0 ? slope8(std::pow(h, a) / k) : slope8(k / std::pow(h, 1.0 + a));
    case 2:
      return a < 0 ? (even ? 1.0 + a : 1.0) : (even ? 1.0 : 1.0 - a);
    case 10:
      return slope8(k / std::pow(h, 1.0 - size)) * resonance(std::pow(h, 1.0 - size));
    case 11:
      return slope8(std::pow(h, size) / k) * resonance(std::pow(h, size));
    case 12: {
      const double d = std::log2(k) - (a < 0 ? 0.25 : 0.75) * std::log2(h);
      const double sigma = 20.0 * (1.0 - size) * (1.0 - size) + 0.5;
      return std::exp(-(d * d) / (2.0 * sigma * sigma));
    }
    default:
      return 1.0 - (size / 2.0) * (std::cos(2.0 * kPi * k / (a < 0 ? 3.0 : 6.0)) + 1.0);
  }
}

TEST(Attributes, SpectralGainsScaleEachHarmonicOfTheAnalysisByTheirClosedForm) {
  // Consecutive calls differ in the frame's length only, then in the amount or the attribute, so gains
  // kept from the call before would show. The bound leaves room for the float gains (the comb's cosine
  // of up to 2πk/3 is off by 1e-4 at k = 1,000) and is far below one harmonic of these frames.
  std::vector<std::vector<float>> frames;
  for (std::size_t n : {64u, 2048u, 33u, 2u}) frames.push_back(testing::randomFrame(n, static_cast<std::uint32_t>(n)));
  for (std::uint32_t attr : {0u, 1u, 2u, 10u, 11u, 12u, 15u})
    for (float a : {-0.8f, -0.3f, 0.45f, 1.0f})
      for (const auto& frame : frames) {
        const std::size_t n = frame.size();
        auto magnitudes = frameMagnitudes(frame);
        const auto phases = framePhases(frame);
        magnitudes[0] = 0.0f;
        for (std::size_t k = 1; k < magnitudes.size(); ++k)
          magnitudes[k] = static_cast<float>(magnitudes[k] *
                                             closedGain(attr, a, static_cast<double>(n / 2), static_cast<double>(k)));
        const auto expected = frameFromSpectrum(magnitudes, phases, static_cast<std::uint32_t>(n));
        const auto out = applyAttr(frame, attr, a);
        ASSERT_EQ(out.size(), n);
        double worst = 0;
        for (std::size_t t = 0; t < n; ++t)
          worst = std::max(worst, std::abs(static_cast<double>(out[t]) - expected[t]));
        EXPECT_LE(worst, 1e-4 * std::max(1.0, peak(expected))) << "n " << n << " attr " << attr << " a " << a;
      }
}

// Odd lengths take the analysed phases and even ones turn the transform's bins; the two attributes
// alternate at one amount and the lengths change, so a turn kept from the call before would show.
TEST(Attributes, PhaseAttributesShiftEachHarmonicAndKeepTheSignedMean) {
  for (std::size_t n : {128, 127, 256})
    for (float a : {-0.8f, 0.45f}) {
      auto frame = plus(testing::harmonic(n, 5, 0.4, 0.2), testing::harmonic(n, 11, 0.3, -1.0), -0.35f);
      const auto disperse = applyAttr(frame, 13, a);
      const auto allPass = applyAttr(frame, 14, a);
      EXPECT_NEAR(mean(disperse), mean(frame), 1e-6);
      EXPECT_NEAR(mean(allPass), mean(frame), 1e-6);
      for (auto [k, phase] : {std::pair{5, 0.2}, std::pair{11, -1.0}}) {
        const double kk = k;
        const double dispersed = phase + kPi * a * kk * kk / 64.0;
        const double passed = phase - 16.0 * a * std::atan(kk / 8.0);
        EXPECT_NEAR(std::abs(std::arg(bin(disperse, k) * std::polar(1.0, -dispersed))), 0.0, 1e-4)
            << n << " " << k << " " << a;
        EXPECT_NEAR(std::abs(std::arg(bin(allPass, k) * std::polar(1.0, -passed))), 0.0, 1e-4)
            << n << " " << k << " " << a;
      }
    }
}

// The phase warps against a double-precision evaluation of their maps and of the wrapped
// Catmull-Rom read.
double warpReference(const std::vector<float>& frame, std::uint32_t attr, double a, std::size_t i) {
  const double n = static_cast<double>(frame.size());
  const double x = static_cast<double>(i) / n;
  double u;
  if (attr == 6) {
    const double v = std::pow(2.0, 3.0 * a) * x;
    u = v - std::floor(v);
  } else if (a < 0) {
    u = std::pow(x, 1.0 - 3.0 * a);
  } else {
    const double s = 0.5 + 0.49 * a;
    u = x < s ? 0.5 * x / s : 0.5 + 0.5 * (x - s) / (1.0 - s);
  }
  const double p = u * n;
  const double base = std::floor(p), t = p - base;
  const auto at = [&](double j) {
    const auto m = static_cast<long>(frame.size());
    return static_cast<double>(frame[static_cast<std::size_t>(((static_cast<long>(j) % m) + m) % m)]);
  };
  const double p0 = at(base - 1), p1 = at(base), p2 = at(base + 1), p3 = at(base + 2);
  return p1 + 0.5 * t * ((p2 - p0) + t * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + t * (3 * (p1 - p2) + p3 - p0)));
}

TEST(Attributes, PhaseWarpsReadTheFrameAtTheirMappedPositions) {
  const auto frame = testing::randomFrame(96, 41);
  for (std::uint32_t attr : {3u, 6u}) {
    for (float a : {-1.0f, -0.4f, 0.3f, 1.0f}) {
      const auto result = applyAttr(frame, attr, a);
      // Float positions are off by up to ~1e-5 samples; the random frame's slope is at most ~6 per sample.
      for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_NEAR(result[i], warpReference(frame, attr, a, i), 1e-4) << "attr " << attr << " a " << a << " i " << i;
    }
  }
}

// The shapers as the exact algorithm in double precision: a harmonic at 8n samples (its exact
// 8× resampling), shaped, then only DC and harmonics below n/2 kept at n samples.
std::vector<float> shapedReference(std::size_t n, double amp, std::uint32_t attr, double a) {
  const std::size_t up = 8 * n;
  std::vector<testing::Cd> shaped(up);
  for (std::size_t j = 0; j < up; ++j) {
    const double x = amp * std::cos(2.0 * kPi * static_cast<double>(j) / static_cast<double>(up));
    double y;
    const double g = attr == 4 ? 1.0 + 7.0 * std::abs(a) : 1.0 + 15.0 * a;
    if (attr == 4 && a > 0) {
      y = std::sin(kPi * g * x / 2.0);
    } else if (attr == 4) {
      double t = std::fmod(g * x + 1.0, 4.0);
      if (t < 0) t += 4.0;
      y = t < 2.0 ? t - 1.0 : 3.0 - t;
    } else if (a < 0) {
      y = (x < 0 ? -1.0 : 1.0) * std::pow(std::abs(x), 1.0 - 3.0 * a);
    } else {
      y = std::tanh(g * x) / std::tanh(g);
    }
    shaped[j] = y;
  }
  const auto spectrum = testing::naiveDft(shaped, false);
  std::vector<float> out(n);
  for (std::size_t t = 0; t < n; ++t) {
    double v = spectrum[0].real();
    for (std::size_t k = 1; k < n / 2; ++k)
      v +=
          2.0 * (spectrum[k] * std::polar(1.0, 2.0 * kPi * static_cast<double>(k * t) / static_cast<double>(n))).real();
    out[t] = static_cast<float>(v / static_cast<double>(up));
  }
  return out;
}

TEST(Attributes, ShapersWorkOversampledAndKeepOnlyTheBandBelowHalfTheFrame) {
  const std::size_t n = 32;
  const auto frame = testing::harmonic(n, 1, 0.8);
  for (std::uint32_t attr : {4u, 5u}) {
    for (float a : {-1.0f, -0.3f, 0.5f, 1.0f}) {
      const auto result = applyAttr(frame, attr, a);
      const auto expected = shapedReference(n, 0.8, attr, a);
      // Single-precision transforms of 256 and 32 points: errors of a few 1e-6 on levels near 1.
      for (std::size_t t = 0; t < n; ++t)
        ASSERT_NEAR(result[t], expected[t], 5e-5) << "attr " << attr << " a " << a << " t " << t;
    }
  }
}

TEST(Attributes, DecimateHoldsRunsOfTheComputedStep) {
  const std::size_t n = 2048;
  std::vector<float> ramp(n);
  for (std::size_t i = 0; i < n; ++i) ramp[i] = static_cast<float>(i) / n - 0.5f;
  struct Case {
    float amount;
    std::size_t step;
  };
  // step = round(n / (4·(n/4)^((1+a)²))): 512 at −1; 2048/(4·512^0.25) = 107.6 → 108; 1 near 0.
  for (const Case c : {Case{-1.0f, 512}, Case{-0.5f, 108}, Case{-0.01f, 1}}) {
    const auto result = applyAttr(ramp, 8, c.amount);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(result[i], ramp[i - i % c.step]) << "a " << c.amount << " i " << i;
    const auto runs = static_cast<std::size_t>(
        std::count_if(result.begin() + 1, result.end(),
                      [&, prev = result[0]](float v) mutable { return std::exchange(prev, v) != v; }));
    EXPECT_EQ(runs + 1, (n + c.step - 1) / c.step) << "a " << c.amount;
  }
}

TEST(Attributes, BitCrushRoundsHalvesAwayFromZeroOnItsGrid) {
  const std::vector<float> frame{0.25f, -0.25f, 0.24f, -0.76f, 0.9f, 0.0f, 0.74f, -1.0f};
  EXPECT_EQ(applyAttr(frame, 8, 1.0f), (std::vector<float>{0.5f, -0.5f, 0.0f, -1.0f, 1.0f, 0.0f, 0.5f, -1.0f}));
  const double levels = std::pow(2.0, 2.0 + 14.0 * 0.25 - 1.0);  // a = 0.5: 2^4.5 steps per unit
  const auto half = applyAttr(frame, 8, 0.5f);
  for (std::size_t i = 0; i < frame.size(); ++i)
    EXPECT_NEAR(half[i], std::round(frame[i] * levels) / levels, 1e-6) << i;
}

// The first values of the xorshift32 stream from state 0x6A09E667, as 2u − 1 in single precision.
const std::vector<double> kNoisePrefix{0.11232161521911621, -0.20824676752090454, -0.20646518468856812,
                                       0.4079406261444092,  -0.4331866502761841,  0.3171074390411377};

TEST(Attributes, NoiseIsTheSeededStreamScaledToTheFramePeak) {
  const std::size_t n = 512;
  const auto frame = testing::harmonic(n, 2, 0.6);
  const auto white = applyAttr(frame, 9, 1.0f);
  EXPECT_EQ(white, applyAttr(frame, 9, 1.0f));
  for (std::size_t i = 1; i < kNoisePrefix.size(); ++i)
    EXPECT_NEAR(white[i] / white[0], kNoisePrefix[i] / kNoisePrefix[0], 1e-5) << i;
  EXPECT_NEAR(peak(white), 0.6, 1e-6);

  const auto dark = applyAttr(frame, 9, -1.0f);
  EXPECT_NEAR(peak(dark), 0.6, 1e-6);
  EXPECT_NEAR(mean(dark), 0.0, 1e-6);
  // Dark noise keeps the white noise's phases with its highs lowered by 1/(1 + k/8).
  const auto raw = applyAttr(std::vector<float>(n, 0.0f), 9, 1.0f);
  const double ratio = level(dark, 100) / level(dark, 4) / (level(raw, 100) / level(raw, 4));
  EXPECT_NEAR(ratio, (1.0 + 4.0 / 8.0) / (1.0 + 100.0 / 8.0), 1e-3);

  // Silence has the floor level 0.001; a partial amount mixes the frame with that share of noise.
  EXPECT_NEAR(peak(raw), 0.001, 1e-9);
  EXPECT_NEAR(peak(applyAttr(std::vector<float>(n, 0.0f), 9, 0.3f)), 0.0003, 1e-9);
  const auto mixed = applyAttr(frame, 9, 0.25f);
  for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(mixed[i], 0.75 * frame[i] + 0.25 * white[i], 1e-6) << i;
}

// propagate against the same cells built with nested single-attribute calls.
float amountAt(float range, std::uint32_t i, std::uint32_t c, bool centered) {
  if (c == 1) return 0.0f;
  const float t = static_cast<float>(i) / static_cast<float>(c - 1);
  return centered ? range * (2.0f * t - 1.0f) : range * t;
}

std::vector<float> cellOf(const std::vector<float>& seed, std::uint32_t attr, float amount) {
  return attr == kNone ? seed : applyAttr(seed, attr, amount);
}

TEST(Propagate, AppliesLayerThenRowThenColumnAttributes) {
  const auto seed = richFrame(64);
  struct Axes {
    std::uint32_t x, y, z;
    float xr, yr, zr;
    bool centered;
  };
  // Crush, Skew and Brightness do not commute: a step hold before a warp is not one after it.
  for (const Axes a : {Axes{0, 3, 8, 0.8f, -0.6f, 0.9f, true}, Axes{8, 0, 3, -0.7f, 0.5f, 1.0f, false},
                       Axes{kNone, 13, kNone, 0.3f, 1.0f, 0.2f, true}}) {
    const std::uint32_t cols = 3, rows = 2, layers = 2;
    const auto table = propagate(seed, cols, rows, layers, a.x, a.xr, a.y, a.yr, a.z, a.zr, a.centered, false, 0);
    ASSERT_EQ(table.size(), cols * rows * layers * seed.size());
    for (std::uint32_t z = 0; z < layers; ++z)
      for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < cols; ++x) {
          const auto expected = cellOf(cellOf(cellOf(seed, a.z, amountAt(a.zr, z, layers, a.centered)), a.y,
                                              amountAt(a.yr, y, rows, a.centered)),
                                       a.x, amountAt(a.xr, x, cols, a.centered));
          const auto at = table.begin() + static_cast<std::ptrdiff_t>(((z * rows + y) * cols + x) * seed.size());
          ASSERT_TRUE(std::equal(expected.begin(), expected.end(), at)) << "cell " << x << "," << y << "," << z;
        }
  }
  // The order matters for these attributes, so the comparison above can tell orders apart.
  const auto zThenX = applyAttr(applyAttr(seed, 8, 0.9f), 0, 0.8f);
  const auto xThenZ = applyAttr(applyAttr(seed, 0, 0.8f), 8, 0.9f);
  EXPECT_NE(zThenX, xThenZ);
}

TEST(Propagate, AxesWithoutAttributeOrOfOneCellCopyTheSeed) {
  const auto seed = richFrame(32);
  // An odd centred axis puts amount 0 in its middle; a single column or layer always has 0.
  const auto table = propagate(seed, 1, 3, 1, 0, 1.0f, 2, 1.0f, 5, 1.0f, true, false, 0);
  ASSERT_EQ(table.size(), 3 * seed.size());
  EXPECT_TRUE(std::equal(seed.begin(), seed.end(), table.begin() + 32));
  EXPECT_FALSE(std::equal(seed.begin(), seed.end(), table.begin()));

  const auto copies = propagate(seed, 2, 2, 2, kNone, 1.0f, 16, 1.0f, kNone, 1.0f, false, false, 5);
  ASSERT_EQ(copies.size(), 8 * seed.size());
  for (std::size_t c = 0; c < 8; ++c)
    EXPECT_TRUE(std::equal(seed.begin(), seed.end(), copies.begin() + static_cast<std::ptrdiff_t>(c * 32))) << c;
}

TEST(Propagate, NormalizeCentresEachCellAndSilencesQuietOnes) {
  const auto seed = richFrame(64);
  const auto table = propagate(seed, 4, 1, 1, 0, 1.0f, kNone, 0.0f, kNone, 0.0f, true, true, 0);
  for (std::size_t c = 0; c < 4; ++c) {
    const std::vector<float> cell(table.begin() + static_cast<std::ptrdiff_t>(c * 64),
                                  table.begin() + static_cast<std::ptrdiff_t>((c + 1) * 64));
    EXPECT_NEAR(mean(cell), 0.0, 1e-6) << c;
    EXPECT_NEAR(peak(cell), 1.0, 1e-6) << c;
  }
  // A constant seed has nothing left after its mean, and a faint wave stays under the 0.001 floor.
  for (const auto& quiet : {std::vector<float>(64, 0.7f), testing::harmonic(64, 1, 0.0009)}) {
    const auto silent = propagate(quiet, 2, 1, 1, kNone, 0.0f, kNone, 0.0f, kNone, 0.0f, false, true, 0);
    EXPECT_EQ(silent, std::vector<float>(128, 0.0f));
  }
}

TEST(Propagate, EveryCellGetsTheSameSeededNoise) {
  const auto seed = testing::harmonic(128, 1, 0.5);
  const auto seeded = [&](std::uint32_t s) {
    return propagate(seed, 2, 1, 1, 9, 1.0f, kNone, 0, kNone, 0, false, false, s);
  };
  const auto zero = seeded(0);
  const std::vector<float> lastCell(zero.begin() + 128, zero.end());
  EXPECT_EQ(lastCell, applyAttr(seed, 9, 1.0f));
  const auto other = seeded(7);
  EXPECT_NE(std::vector<float>(other.begin() + 128, other.end()), lastCell);
  EXPECT_EQ(other, seeded(7));
  // Halfway cells mix the same stream: (cell − (1 − a)·seed) / a is the full-amount noise.
  const auto table = propagate(seed, 3, 1, 1, 9, 1.0f, kNone, 0, kNone, 0, false, false, 7);
  for (std::size_t i = 0; i < 128; ++i)
    ASSERT_NEAR((table[128 + i] - 0.5f * seed[i]) / 0.5f, other[128 + i], 1e-6) << i;
}

TEST(Propagate, TheNoiseSeedPicksItsOwnStream) {
  // The stream from state ((seed·0x9E3779B9 mod 2^32) with bit 0 cleared) XOR 0x6A09E667, in
  // 64-bit arithmetic; at amount 1 on silence a cell is that stream scaled to its peak of 0.001.
  const std::size_t n = 16;
  for (std::uint32_t seed : {1u, 7u, 0x80000001u, 0xFFFFFFFFu}) {
    std::uint64_t s = ((std::uint64_t{seed} * 0x9E3779B9u) & 0xFFFFFFFEu) ^ 0x6A09E667u;
    std::vector<double> stream(n);
    for (double& v : stream) {
      s = (s ^ (s << 13)) & 0xFFFFFFFFu;
      s ^= s >> 17;
      s = (s ^ (s << 5)) & 0xFFFFFFFFu;
      v = 2.0 * static_cast<double>(static_cast<float>(s)) / 4294967296.0 - 1.0;
    }
    const double top = std::abs(
        *std::max_element(stream.begin(), stream.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
    const auto table = propagate(std::vector<float>(n, 0.0f), 2, 1, 1, 9, 1.0f, kNone, 0, kNone, 0, false, false, seed);
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_NEAR(table[n + i], 0.001 * stream[i] / top, 1e-9) << "seed " << seed << " i " << i;
  }
}

TEST(Propagate, RejectsAnEmptySeedOrCount) {
  const auto seed = richFrame(8);
  struct Case {
    std::vector<float> seed;
    std::uint32_t cols, rows, layers;
  };
  for (const Case& c : {Case{{}, 1, 1, 1}, Case{seed, 0, 1, 1}, Case{seed, 1, 0, 1}, Case{seed, 1, 1, 0}}) {
    try {
      propagate(c.seed, c.cols, c.rows, c.layers, 0, 1, 0, 1, 0, 1, true, true, 0);
      ADD_FAILURE() << c.cols << "×" << c.rows << "×" << c.layers << " was accepted";
    } catch (const BareError& e) {
      EXPECT_STREQ(e.what(), "seed, columns, rows and layers must be non-empty");
    }
  }
}

}  // namespace
}  // namespace morvane
