// Recording analysis against waves of known period, closed-form Hann spectra and exact ramps.
#include "morvane/slice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "morvane/error.h"

namespace morvane {
namespace {

constexpr double kPi = std::numbers::pi;

std::vector<float> wave(std::size_t length, const std::function<double(double)>& at) {
  std::vector<float> x(length);
  for (std::size_t t = 0; t < length; ++t) x[t] = static_cast<float>(at(static_cast<double>(t)));
  return x;
}

std::vector<float> sine(std::size_t length, double period, double phase = 0.0) {
  return wave(length, [=](double t) { return 0.7 * std::sin(2.0 * kPi * t / period + phase); });
}

std::vector<float> saw(std::size_t length, double period) {
  return wave(length, [=](double t) {
    const double x = t / period;
    return 0.9 * (2.0 * (x - std::floor(x)) - 1.0);
  });
}

void expectInvalid(const std::function<void()>& call, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "accepted; expected \"" << text << "\"";
  } catch (const MorvaneError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(std::string(e.what()), "invalid argument: " + text);
  }
}

class PeriodOf : public ::testing::TestWithParam<double> {};

// Periods from the shortest lag the dialog's 2000 Hz allows (22 at 44.1 kHz) to the longest (2205).
TEST_P(PeriodOf, SineAndSawAreFoundWithinOneSample) {
  const double period = GetParam();
  for (const auto& [name, x] : {std::pair{"sine", sine(44100, period, 0.4)}, std::pair{"saw", saw(44100, period)}}) {
    const auto found = detectPeriod(x, 44100, 20.0f, 2000.0f);
    ASSERT_TRUE(found.has_value()) << name << " " << period;
    // Within one sample; the parabola through the dip brings fractional periods to within a
    // quarter, where the whole lag alone would be up to half a sample off.
    EXPECT_NEAR(*found, period, 0.25) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Range, PeriodOf, ::testing::Values(22.0, 23.6, 100.0, 441.37, 1000.5, 2000.0, 2205.0));

TEST(DetectPeriod, NeedsWindowPlusLongestLagPlusTwoSamples) {
  // At 44.1 kHz with 20–2000 Hz: maxLag 2205, window 6615, so 8822 samples.
  EXPECT_FALSE(detectPeriod(sine(8821, 100.0), 44100, 20.0f, 2000.0f).has_value());
  const auto found = detectPeriod(sine(8822, 100.0), 44100, 20.0f, 2000.0f);
  ASSERT_TRUE(found.has_value());
  EXPECT_NEAR(*found, 100.0, 1.0);
  // At 48 kHz: maxLag 2400, window 7200, so 9602.
  EXPECT_FALSE(detectPeriod(sine(9601, 100.0), 48000, 20.0f, 2000.0f).has_value());
  EXPECT_TRUE(detectPeriod(sine(9602, 100.0), 48000, 20.0f, 2000.0f).has_value());
}

TEST(DetectPeriod, AnswersNoneWithoutAPeriodOrARange) {
  const auto x = sine(20000, 100.0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::uint32_t rate;
    float lo, hi;
  };
  for (const Case& c : {Case{"silence", std::vector<float>(20000, 0.0f), 44100, 20, 2000},
                        Case{"noise-free constant", std::vector<float>(20000, 0.5f), 44100, 20, 2000},
                        Case{"zero lowest", x, 44100, 0, 2000}, Case{"negative lowest", x, 44100, -20, 2000},
                        Case{"NaN lowest", x, 44100, nan, 2000}, Case{"zero highest", x, 44100, 20, 0},
                        Case{"tiny lowest", x, 44100, 1e-30f, 2000}, Case{"inverted range", x, 44100, 2000, 100},
                        Case{"no rate", x, 0, 20, 2000}, Case{"empty recording", {}, 44100, 20, 2000}}) {
    EXPECT_FALSE(detectPeriod(c.samples, c.rate, c.lo, c.hi).has_value()) << c.name;
  }
}

// The detector's steps in double precision, each sum and search written out plainly.
std::optional<double> referencePeriod(const std::vector<float>& x, double rate, double lowHz, double highHz) {
  const auto maxLag = static_cast<std::size_t>(std::ceil(rate / lowHz));
  const std::size_t w = std::max<std::size_t>(2048, 3 * maxLag);
  if (x.size() < w + maxLag + 2) return std::nullopt;
  const std::size_t start = (x.size() - w - maxLag) / 2;
  std::vector<double> dn(maxLag + 1, 1.0);
  double running = 0.0;
  for (std::size_t tau = 1; tau <= maxLag; ++tau) {
    double d = 0.0;
    for (std::size_t j = 0; j < w; ++j) {
      const double e = static_cast<double>(x[start + j]) - x[start + j + tau];
      d += e * e;
    }
    running += d;
    dn[tau] = running > 0.0 ? static_cast<double>(tau) * d / running : 1.0;
  }
  const auto minLag = std::max<std::size_t>(2, static_cast<std::size_t>(std::floor(rate / highHz)));
  if (minLag > maxLag) return std::nullopt;
  std::size_t tau = 0;
  for (std::size_t k = minLag; k <= maxLag && tau == 0; ++k)
    if (dn[k] < 0.15) tau = k;
  if (tau == 0) {
    tau = static_cast<std::size_t>(std::min_element(dn.begin() + minLag, dn.end()) - dn.begin());
    if (!(dn[tau] < 0.4)) return std::nullopt;
  }
  while (tau < maxLag && dn[tau + 1] < dn[tau]) ++tau;
  if (tau == maxLag) return static_cast<double>(maxLag);
  const double a = dn[tau - 1], b = dn[tau], c = dn[tau + 1], q = a - 2 * b + c;
  return std::abs(q) > 1e-12 ? tau + 0.5 * (a - c) / q : static_cast<double>(tau);
}

TEST(DetectPeriod, FollowsTheReferenceThroughBothSearchesAndTheRejection) {
  // Seeded uniform noise on a sine: a little leaves a dip below 0.15; more leaves only dips
  // between 0.15 and 0.4 (the smallest, at some multiple of the period, is taken); more still
  // leaves none, as does noise alone.
  std::mt19937 rng(3);
  std::vector<double> noise(20000);
  for (double& v : noise) v = 2.0 * static_cast<double>(rng()) / 4294967296.0 - 1.0;
  struct Case {
    const char* name;
    double tone, noise;
    bool found;
  };
  for (const Case c : {Case{"clean", 0.7, 0.0, true}, Case{"light noise", 0.7, 0.3, true},
                       Case{"moderate noise", 0.7, 0.55, true}, Case{"more noise", 0.7, 0.6, true},
                       Case{"heavy noise", 0.7, 0.9, false}, Case{"noise only", 0.0, 0.8, false}}) {
    const auto x = wave(noise.size(), [&](double t) {
      return c.tone * std::sin(2.0 * kPi * t / 123.4) + c.noise * noise[static_cast<std::size_t>(t)];
    });
    const auto expected = referencePeriod(x, 44100, 20, 2000);
    const auto found = detectPeriod(x, 44100, 20.0f, 2000.0f);
    ASSERT_EQ(expected.has_value(), c.found) << c.name << ": the fixture no longer takes its path";
    ASSERT_EQ(found.has_value(), expected.has_value()) << c.name;
    if (found) {
      EXPECT_NEAR(*found, *expected, 1e-3) << c.name;
    }
  }
}

TEST(ExtractCycles, ReadsEvenlySpreadCyclesAtTheFrameSize) {
  const double period = 100.5;
  const std::size_t length = 3000;
  const auto x = sine(length, period);
  const std::uint32_t count = 4, size = 64;
  const auto frames = extractCycles(x, static_cast<float>(period), count, size, false);
  ASSERT_EQ(frames.size(), count * size);
  const double span = length - period - 3.0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const double start = 1.0 + (span - 1.0) * i / (count - 1);
    for (std::uint32_t k = 0; k < size; ++k) {
      const double t = start + k * period / size;
      // Catmull-Rom on a sine of 100 samples per cycle: error of order (2π/100)⁴ × amplitude.
      ASSERT_NEAR(frames[i * size + k], 0.7 * std::sin(2.0 * kPi * t / period), 2e-5) << i << " " << k;
    }
  }
  // One frame starts at sample 1.
  const auto one = extractCycles(x, static_cast<float>(period), 1, size, false);
  EXPECT_NEAR(one[0], x[1], 1e-7);
}

TEST(ExtractCycles, SnapsToTheNearestRisingZeroCrossing) {
  // A wave that rises through zero twice per period at unlike places, so each search window
  // holds two crossings and only the one nearest the nominal start gives the right frame.
  const double period = 80.5;
  const auto at = [&](double t) {
    const double th = 2.0 * kPi * t / period;
    return 0.3 * std::sin(th + 0.4) + 0.6 * std::sin(2.0 * th);
  };
  const std::size_t length = 4000;
  const auto x = wave(length, at);
  // The true rising crossings, by bisection.
  std::vector<double> roots;
  for (double t = 0.0; t + 0.01 < static_cast<double>(length); t += 0.01) {
    if (!(at(t) < 0.0 && at(t + 0.01) >= 0.0)) continue;
    double a = t, b = t + 0.01;
    for (int i = 0; i < 60; ++i) (at((a + b) / 2) < 0.0 ? a : b) = (a + b) / 2;
    roots.push_back(a);
  }
  const std::uint32_t count = 7, size = 32;
  const auto snapped = extractCycles(x, static_cast<float>(period), count, size, true);
  const double span = length - period - 3.0;
  int fartherFirst = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const double nominal = 1.0 + (span - 1.0) * i / (count - 1);
    // The search covers one period from half a period before the nominal start.
    const double lo = std::clamp(nominal - period / 2.0, 1.0, span - period);
    const double hi = std::floor(std::min(lo + period, span));
    double start = -1.0, first = -1.0;
    for (double c : roots) {
      if (c < std::floor(lo) || c > hi) continue;
      if (first < 0.0) first = c;
      if (start < 0.0 || std::abs(c - nominal) < std::abs(start - nominal)) start = c;
    }
    ASSERT_GE(start, 0.0) << i;
    fartherFirst += first != start;
    for (std::uint32_t k = 0; k < size; ++k) {
      // The crossing between two samples is found along their line: a few 1e-3 samples off.
      ASSERT_NEAR(snapped[i * size + k], at(start + k * period / size), 2e-3) << i << " " << k;
    }
  }
  EXPECT_GT(fartherFirst, 0) << "no window where the first crossing is not the nearest";
  // A recording that never rises through zero keeps the nominal starts.
  const auto positive = wave(4000, [](double t) { return 0.5 + 0.4 * std::sin(t / 13.0); });
  EXPECT_EQ(extractCycles(positive, 80.25f, 5, 32, true), extractCycles(positive, 80.25f, 5, 32, false));
}

TEST(ExtractCycles, ARecordingOfOneCycleAndFourSamplesStartsEveryFrameAtOne) {
  const auto x = saw(104, 100.0);
  const auto frames = extractCycles(x, 100.0f, 3, 16, false);
  const std::vector<float> first(frames.begin(), frames.begin() + 16);
  EXPECT_EQ(std::vector<float>(frames.begin() + 16, frames.begin() + 32), first);
  EXPECT_EQ(std::vector<float>(frames.begin() + 32, frames.end()), first);
  EXPECT_EQ(first[0], x[1]);
}

TEST(ExtractCycles, KeepsSampleAccuracyPastTwoToThe24Samples) {
  // A ramp that restarts every 2^20 samples; Catmull-Rom reproduces a ramp exactly. The last
  // cycle starts at 2^24 + 1, which a float position would round to 2^24.
  const std::size_t length = (std::size_t{1} << 24) + 12;
  std::vector<float> x(length);
  for (std::size_t t = 0; t < length; ++t) x[t] = static_cast<float>(t % (std::size_t{1} << 20));
  const auto frames = extractCycles(x, 8.0f, 2, 8, false);
  EXPECT_EQ(std::vector<float>(frames.begin() + 8, frames.end()), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ExtractCycles, RejectsBadArgumentsAndShortAudio) {
  const auto x = sine(1000, 50.0);
  const std::string bad = "period, frame count and frame size must be positive";
  expectInvalid([&] { extractCycles(x, 1.5f, 1, 64, false); }, bad);
  expectInvalid([&] { extractCycles(x, std::numeric_limits<float>::quiet_NaN(), 1, 64, false); }, bad);
  expectInvalid([&] { extractCycles(x, 50.0f, 0, 64, false); }, bad);
  expectInvalid([&] { extractCycles(x, 50.0f, 1, 0, false); }, bad);
  expectInvalid([&] { extractCycles(sine(53, 50.0), 50.0f, 1, 64, false); }, "audio is shorter than one cycle");
  expectInvalid([&] { extractCycles({}, 2.0f, 1, 64, true); }, "audio is shorter than one cycle");
  EXPECT_EQ(extractCycles(sine(54, 50.0), 50.0f, 1, 8, false).size(), 8u);
}

TEST(SpectralSnapshots, RebuildsHarmonicsInSinePhaseFromRawMagnitudes) {
  // 375 Hz at 48 kHz with M = 1024 puts harmonic k exactly on bin 8k, where the periodic Hann
  // window gives |X| = A·M/4 and no leakage into the other harmonics' bins.
  const std::uint32_t rate = 48000, size = 64;
  const auto x = wave(5000, [&](double t) {
    const double w = 2.0 * kPi * 375.0 * t / rate;
    return std::cos(w + 0.3) + 0.5 * std::cos(3.0 * w - 1.0);
  });
  const auto frames = spectralSnapshots(x, rate, 3, size, 375.0f, 1000, 200);
  ASSERT_EQ(frames.size(), 3u * size);
  for (std::size_t f = 0; f < 3; ++f)
    for (std::size_t i = 0; i < size; ++i) {
      const double p = 2.0 * kPi * static_cast<double>(i) / size;
      const double expected = 256.0 * std::sin(p) + 128.0 * std::sin(3.0 * p);
      ASSERT_NEAR(frames[f * size + i], expected, 1e-3) << f << " " << i;
    }
  // Harmonic 3 is beyond a highest harmonic of 2, and nothing is rebuilt with 0.
  const auto two = spectralSnapshots(x, rate, 1, size, 375.0f, 1000, 2);
  for (std::size_t i = 0; i < size; ++i) ASSERT_NEAR(two[i], 256.0 * std::sin(2.0 * kPi * i / size), 1e-3) << i;
  EXPECT_EQ(spectralSnapshots(x, rate, 2, size, 375.0f, 1000, 0), std::vector<float>(2 * size, 0.0f));
  EXPECT_EQ(spectralSnapshots(x, rate, 2, size, 24001.0f, 1000, 200), std::vector<float>(2 * size, 0.0f));
}

TEST(SpectralSnapshots, SpreadsSnapshotsFromStartToEndAndTakesTheMiddleForOne) {
  // Silence with one tone burst filling exactly the middle window.
  const std::uint32_t rate = 48000;
  const std::size_t m = 1024, length = 5 * m;
  std::vector<float> x(length, 0.0f);
  const std::size_t middle = (length - m) / 2;
  for (std::size_t j = 0; j < m; ++j) x[middle + j] = static_cast<float>(std::cos(2.0 * kPi * 8.0 * j / m));
  const auto one = spectralSnapshots(x, rate, 1, 32, 375.0f, 1024, 10);
  EXPECT_NEAR(one[8], 256.0, 1e-3);  // sin(2π·8/32) = 1
  const auto ends = spectralSnapshots(x, rate, 2, 32, 375.0f, 1024, 10);
  EXPECT_EQ(ends, std::vector<float>(64, 0.0f));
  const auto three = spectralSnapshots(x, rate, 3, 32, 375.0f, 1024, 10);
  EXPECT_NEAR(three[32 + 8], 256.0, 1e-3);
}

TEST(SpectralSnapshots, RejectsBadArgumentsAndAudioShorterThanTheWindow) {
  const auto x = sine(4000, 50.0);
  const std::string bad = "frame count, frame size, pitch and window must be positive";
  expectInvalid([&] { spectralSnapshots(x, 48000, 0, 64, 100.0f, 1024, 10); }, bad);
  expectInvalid([&] { spectralSnapshots(x, 48000, 1, 3, 100.0f, 1024, 10); }, bad);
  expectInvalid([&] { spectralSnapshots(x, 48000, 1, 64, 0.0f, 1024, 10); }, bad);
  expectInvalid([&] { spectralSnapshots(x, 48000, 1, 64, std::numeric_limits<float>::quiet_NaN(), 1024, 10); }, bad);
  expectInvalid([&] { spectralSnapshots(x, 48000, 1, 64, 100.0f, 15, 10); }, bad);
  expectInvalid([&] { spectralSnapshots(x, 48000, 1, 64, 100.0f, 3000, 10); },
                "audio is shorter than the 4096-sample window");
  EXPECT_EQ(spectralSnapshots(x, 48000, 1, 4, 100.0f, 16, 10).size(), 4u);
}

TEST(SliceFixed, KeepsWholeFramesAndRejectsShortAudio) {
  const auto x = saw(10000, 37.0);
  const auto frames = sliceFixed(x, 2048);
  ASSERT_EQ(frames.size(), 8192u);
  EXPECT_TRUE(std::equal(frames.begin(), frames.end(), x.begin()));
  EXPECT_EQ(sliceFixed(saw(4096, 37.0), 2048).size(), 4096u);
  expectInvalid([&] { sliceFixed(saw(2047, 37.0), 2048); }, "audio is shorter than one 2048-sample frame");
  expectInvalid([&] { sliceFixed(x, 0); }, "frame size must be > 0");
}

}  // namespace
}  // namespace morvane
