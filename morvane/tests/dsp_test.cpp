// The spectral core against a naive DFT and the closed forms of the spectrum convention.
#include "morvane/dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <string>
#include <tuple>

#include "dsp.h"
#include "morvane/error.h"
#include "oracle.h"

namespace morvane {
namespace {

using detail::Complex;
using testing::Cd;

// Each test builds a frame from a seeded generator or a known harmonic, runs it through a
// transform or a frame function, and compares samples or bins within a tolerance scaled to the
// float work done. Results are compared exactly where the code must copy, leave memory alone or
// return nothing. The parameterised suites check the raw transforms first, and the analysis,
// synthesis, band-limit, resample and mip tests then check the conventions built on them. The lane
// switch is process state shared by the tests, so whoever changes it does so through LanesSetting.
constexpr float kPi = std::numbers::pi_v<float>;

// Turns the transforms' lanes on or off for one test and restores the setting afterwards.
class LanesSetting {
 public:
  // The setter returns the value it replaces, so this one call both switches the lanes and saves
  // what to restore.
  explicit LanesSetting(bool on) : previous_(detail::setTransformLanes(on)) {}
  // Runs on an early return too, so a failed ASSERT in the middle of a test doesn't leave the
  // lanes changed for the tests after it.
  ~LanesSetting() { detail::setTransformLanes(previous_); }
  // A copy would restore the setting a second time, possibly after a later change, so copying is
  // ruled out.
  LanesSetting(const LanesSetting&) = delete;
  LanesSetting& operator=(const LanesSetting&) = delete;

 private:
  bool previous_;
};

// Each length with the lanes on and with every step on its scalar kernel.
class DftLength : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

// Unscaled sums of n unit-size terms: float rounding of the result grows like √n.
double dftTolerance(std::size_t n) { return 2e-6 * std::sqrt(static_cast<double>(n)) * 4; }

// Checks the complex transform in both directions against the same unscaled reference, so a
// division by n slipped into either direction fails.
TEST_P(DftLength, MatchesNaiveDftBothWays) {
  const auto [n, lanes] = GetParam();
  const LanesSetting setting(lanes);
  // The seed depends on n alone, so the lane and scalar runs of a length get identical input and a
  // failure can be replayed from its message.
  const std::uint32_t seed = static_cast<std::uint32_t>(n) * 7919u;
  const auto re = testing::randomFrame(n, seed);
  // The next seed keeps the imaginary parts from equalling the real ones, which could hide a swap
  // of the two.
  const auto im = testing::randomFrame(n, seed + 1);
  std::vector<Complex> in(n);
  std::vector<Cd> ref(n);
  for (std::size_t i = 0; i < n; ++i) {
    in[i] = {re[i], im[i]};
    ref[i] = {re[i], im[i]};
  }
  // For n = 1024 this is 2e-6 × 32 × 4, about 2.6e-4, on sums that are themselves around √n in
  // size.
  const double tolerance = dftTolerance(n);
  for (bool inverse : {false, true}) {
    std::vector<Complex> out(n);
    detail::dft(in, out, inverse);
    const auto expected = testing::naiveDft(ref, inverse);
    for (std::size_t k = 0; k < n; ++k) {
      ASSERT_NEAR(out[k].real(), expected[k].real(), tolerance)
          << "n=" << n << " k=" << k << " inverse=" << inverse << " lanes=" << lanes << " seed=" << seed;
      ASSERT_NEAR(out[k].imag(), expected[k].imag(), tolerance)
          << "n=" << n << " k=" << k << " inverse=" << inverse << " lanes=" << lanes << " seed=" << seed;
    }
  }
}

// The half-length real transforms behind the analysis and the mip levels: bins 0 to n/2 of a real
// frame, and back from a Hermitian spectrum cut off above a bin, scaled.
class RealDftLength : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

// Goes forward from a real frame, cuts the resulting spectrum, and goes back. The inverse is fed
// the forward's own bins, so a failure in the first loop makes the second half meaningless, and
// ASSERT stops there.
TEST_P(RealDftLength, MatchesNaiveDftBothWays) {
  const auto [n, lanes] = GetParam();
  const LanesSetting setting(lanes);
  const std::uint32_t seed = static_cast<std::uint32_t>(n) * 104729u;
  const auto frame = testing::randomFrame(n, seed);
  // A real frame's upper bins are the conjugates of its lower ones, so n = 8 needs only bins 0 to
  // 4.
  const std::size_t bins = n / 2 + 1;
  // Real parts fill the first half and imaginary parts the second: with n = 8, bin 3 is half[3]
  // and half[5 + 3].
  std::vector<float> half(2 * bins);
  detail::realForward(frame, half.data(), half.data() + bins);
  const auto expected = testing::naiveDft(std::vector<Cd>(frame.begin(), frame.end()), false);
  const double tolerance = dftTolerance(n);
  for (std::size_t k = 0; k < bins; ++k) {
    ASSERT_NEAR(half[k], expected[k].real(), tolerance) << "n=" << n << " k=" << k << " lanes=" << lanes;
    ASSERT_NEAR(half[bins + k], expected[k].imag(), tolerance) << "n=" << n << " k=" << k << " lanes=" << lanes;
  }
  // Back, keeping bins below a third of the way up and setting the others to 0.
  const std::size_t count = std::max<std::size_t>(1, bins / 3);
  // The reference needs all n bins, while the inverse under test takes only the lower ones. For n
  // = 2048, bins is 1025 and count is 341; for n = 2 the division gives 0 and the maximum keeps
  // the mean.
  std::vector<Cd> spectrum(n);
  for (std::size_t k = 0; k < count; ++k) {
    // Bin 0 is its own conjugate, so it must be real for the time signal to be real; any rounding
    // residue there is dropped.
    const Cd bin(half[k], k == 0 || 2 * k == n ? 0.0f : half[bins + k]);
    spectrum[k] = bin;
    // Fills in the mirrored bin. Bin 0 has none, and n - 0 would index past the end.
    if (k > 0) spectrum[n - k] = std::conj(bin);
  }
  const auto time = testing::naiveDft(spectrum, true);
  // Clears the same bins in the split layout, real parts here and imaginary parts on the next
  // line, so both inverses start from one spectrum.
  std::fill(half.begin() + count, half.begin() + bins, 0.0f);
  std::fill(half.begin() + bins + count, half.end(), 0.0f);
  std::vector<float> out(n);
  const float scale = 1.0f / static_cast<float>(n);
  detail::realInverse(half.data(), half.data() + bins, out, scale);
  // The bins are about √n in size, so the unscaled sums' rounding is √n times the forward's; the
  // scale 1/n takes it back.
  const double timeTolerance = tolerance * std::sqrt(static_cast<double>(n)) / static_cast<double>(n);
  // The factors of √n cancel, so this tolerance comes to 8e-6 at every length. The reference is
  // unscaled and is divided by n here, whereas realInverse applied the scale itself.
  for (std::size_t t = 0; t < n; ++t)
    ASSERT_NEAR(out[t], time[t].real() / static_cast<double>(n), timeTolerance)
        << "n=" << n << " t=" << t << " lanes=" << lanes;
}

// Gives names such as 2048_lanes. GoogleTest accepts only letters, digits and underscores here,
// and names must be unique within the suite.
std::string lengthAndLanes(const ::testing::TestParamInfo<std::tuple<std::size_t, bool>>& info) {
  return std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_lanes" : "_scalar");
}

// The lengths mix powers of two, 600 with its small prime factors, and primes such as 97, 4099 and
// 6007 that cannot be split at all. Each runs with and without lanes.
INSTANTIATE_TEST_SUITE_P(Lengths, DftLength,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4, 5, 8, 16, 32, 97, 127, 512, 600, 1024, 2048,
                                                              4099, 6007),
                                            ::testing::Bool()),
                         lengthAndLanes);

// Powers of two (the mip levels' lengths, every step kind among them), and twice a prime and
// twice a length of small primes, whose half-length transforms take the other two plans.
INSTANTIATE_TEST_SUITE_P(Lengths, RealDftLength,
                         ::testing::Combine(::testing::Values(2, 4, 8, 16, 32, 64, 512, 1024, 2048, 254, 1200),
                                            ::testing::Bool()),
                         lengthAndLanes);

// Pins the phase reference to the cosine: a sine is a cosine at -π/2. Magnitudes are amplitudes,
// so bin 3 must read 0.5 and not the raw sum 0.5 × 16 / 2 = 4.
TEST(Analysis, CosineHasPhaseZeroAndSineHasSinePhase) {
  const auto cosine = testing::harmonic(16, 3, 0.5);
  const auto sine = testing::harmonic(16, 3, 0.5, -std::numbers::pi / 2);
  const auto cm = frameMagnitudes(cosine), cp = framePhases(cosine);
  const auto sm = frameMagnitudes(sine), sp = framePhases(sine);
  ASSERT_EQ(cm.size(), 8u);
  EXPECT_NEAR(cm[3], 0.5f, 1e-6f);
  EXPECT_NEAR(cp[3], 0.0f, 1e-5f);
  EXPECT_NEAR(sm[3], 0.5f, 1e-6f);
  EXPECT_NEAR(sp[3], -kPi / 2, 1e-5f);
  for (std::size_t k : {0u, 1u, 2u, 4u, 7u}) EXPECT_NEAR(cm[k], 0.0f, 1e-6f) << "k=" << k;
}

// Bin 0 carries an absolute value with phase 0, so a mean of -0.25 comes back from the round trip
// as +0.25.
TEST(Analysis, DcKeepsOnlyTheLevelOfTheMean) {
  const std::vector<float> frame(8, -0.25f);
  const auto m = frameMagnitudes(frame);
  const auto p = framePhases(frame);
  EXPECT_FLOAT_EQ(m[0], 0.25f);
  EXPECT_EQ(p[0], 0.0f);
  const auto back = frameFromSpectrum(m, p, 8);
  for (float s : back) EXPECT_NEAR(s, 0.25f, 1e-6f);
}

// The bin count is n / 2 rounded down, with the mean as bin 0. An even length therefore leaves out
// its Nyquist bin: 16 samples report bins 0 to 7. A single sample reports nothing, not even its
// mean.
TEST(Analysis, LengthsFollowTheConvention) {
  struct Case {
    std::size_t n;
    std::size_t bins;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{5, 2}, Case{16, 8}, Case{601, 300}}) {
    const auto frame = testing::randomFrame(c.n, 3);
    EXPECT_EQ(frameMagnitudes(frame).size(), c.bins) << "n=" << c.n;
    EXPECT_EQ(framePhases(frame).size(), c.bins) << "n=" << c.n;
  }
}

TEST(Analysis, OddLengthDropsTheTopHarmonic) {
  // n = 7: harmonics 1..3 fit, but only 0..2 are reported; harmonic 3 must not leak into them.
  const auto frame = testing::harmonic(7, 3, 1.0);
  const auto m = frameMagnitudes(frame);
  ASSERT_EQ(m.size(), 3u);
  for (float v : m) EXPECT_NEAR(v, 0.0f, 1e-6f);
}

// An empty phase list stands for -π/2 in each harmonic, so the frame starts at 0 and peaks at t =
// 2.
TEST(Synthesis, MissingPhasesGiveSinePhase) {
  const std::vector<float> mags{0.0f, 1.0f};
  const auto frame = frameFromSpectrum(mags, {}, 8);
  ASSERT_EQ(frame.size(), 8u);
  for (std::size_t t = 0; t < 8; ++t)
    EXPECT_NEAR(frame[t], std::sin(2 * kPi * static_cast<float>(t) / 8), 1e-6f) << "t=" << t;
}

// The magnitude list may be longer than the frame can hold; entries from n / 2 upwards must have
// no effect.
TEST(Synthesis, MagnitudesBeyondTheLimitAreIgnored) {
  std::vector<float> mags(2000, 0.0f);
  mags[1023] = 0.5f;
  mags[1024] = 7.0f;  // the Nyquist bin of 2048 samples: never set
  mags[1500] = 7.0f;
  const auto frame = frameFromSpectrum(mags, {}, 2048);
  const auto back = frameMagnitudes(frame);
  EXPECT_NEAR(back[1023], 0.5f, 1e-5f);
  // Bin 1023 alone would not show a leak from entry 1500, which would fold down to harmonic 2048 -
  // 1500 = 548. The peak over the whole frame would.
  const float peak = std::abs(
      *std::max_element(frame.begin(), frame.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
  EXPECT_NEAR(peak, 0.5f, 1e-3f);
}

// Five samples report only bins 0 and 1, yet synthesis accepts harmonic 2, since it lies below 5 /
// 2. The two limits differ for odd lengths and must not be merged into one.
TEST(Synthesis, OddLengthUsesHarmonicsTheAnalysisDoesNotReport) {
  const std::vector<float> mags{0.0f, 0.0f, 1.0f};  // harmonic 2 of 5 samples
  const auto frame = frameFromSpectrum(mags, {}, 5);
  for (std::size_t t = 0; t < 5; ++t)
    EXPECT_NEAR(frame[t], std::sin(2 * kPi * 2 * static_cast<float>(t) / 5), 1e-6f) << "t=" << t;
}

// Synthesis takes entry 0 as a signed level, although the analysis never reports a negative one.
// Without magnitudes the frame is exact zeros of the requested length.
TEST(Synthesis, NegativeDcKeepsItsSignAndZeroLengthIsEmpty) {
  const auto frame = frameFromSpectrum(std::vector<float>{-0.5f}, {}, 4);
  for (float s : frame) EXPECT_NEAR(s, -0.5f, 1e-7f);
  EXPECT_TRUE(frameFromSpectrum(std::vector<float>{1.0f, 1.0f}, {}, 0).empty());
  const auto silent = frameFromSpectrum({}, {}, 6);
  EXPECT_EQ(silent, std::vector<float>(6, 0.0f));
}

TEST(Synthesis, RoundTripKeepsTheFrameWithoutNyquist) {
  auto frame = testing::randomFrame(64, 11);
  // Remove the mean's sign problem and the Nyquist part by band-limiting with a positive offset.
  for (auto& s : frame) s += 2.0f;
  // Limit 31 keeps all the bins that 64 samples report and removes just bin 32, which the spectrum
  // could not carry back.
  const auto clean = bandlimitFrame(frame, 31);
  const auto back = frameFromSpectrum(frameMagnitudes(clean), framePhases(clean), 64);
  for (std::size_t t = 0; t < 64; ++t) EXPECT_NEAR(back[t], clean[t], 2e-6f) << "t=" << t;
}

// The mean survives even a limit of 0: 36 / 8 = 4.5.
TEST(Bandlimit, ZeroHarmonicsGiveTheMean) {
  const std::vector<float> frame{1, 2, 3, 4, 5, 6, 7, 8};
  for (float s : bandlimitFrame(frame, 0)) EXPECT_NEAR(s, 4.5f, 1e-6f);
}

// The alternating frame is pure harmonic 4 of 8 samples, so limit 3 leaves silence and limit 4
// returns it whole.
TEST(Bandlimit, NyquistGoesBelowHalfTheLength) {
  const std::vector<float> alternating{1, -1, 1, -1, 1, -1, 1, -1};
  for (float s : bandlimitFrame(alternating, 3)) EXPECT_NEAR(s, 0.0f, 1e-7f);
  const auto kept = bandlimitFrame(alternating, 4);
  for (std::size_t t = 0; t < 8; ++t) EXPECT_NEAR(kept[t], alternating[t], 1e-6f);
}

// The limit is inclusive: harmonic 20 stays and 21 goes. Amplitudes and phases differ per
// harmonic, so mixing up two of them would show.
TEST(Bandlimit, RemovesExactlyTheHarmonicsAboveTheLimit) {
  const std::size_t n = 97;  // odd: the top harmonic 48 is a real harmonic too
  std::vector<float> frame(n, 0.0f);
  for (int k : {1, 5, 20, 21, 48}) {
    const auto h = testing::harmonic(n, k, 0.1 * k, 0.3 * k);
    for (std::size_t t = 0; t < n; ++t) frame[t] += h[t];
  }
  const auto limited = bandlimitFrame(frame, 20);
  std::vector<float> expected(n, 0.0f);
  for (int k : {1, 5, 20}) {
    const auto h = testing::harmonic(n, k, 0.1 * k, 0.3 * k);
    for (std::size_t t = 0; t < n; ++t) expected[t] += h[t];
  }
  for (std::size_t t = 0; t < n; ++t) EXPECT_NEAR(limited[t], expected[t], 2e-5f) << "t=" << t;
}

// Compared exactly, because a trip through the transforms would change the last bits. Equal
// lengths have to bypass them.
TEST(Resample, EqualLengthIsABitIdenticalCopy) {
  const auto frame = testing::randomFrame(600, 5);
  EXPECT_EQ(detail::resample_frame(frame, 600), frame);
}

TEST(Resample, EmptyFramesAndZeroLengths) {
  EXPECT_TRUE(detail::resample_frame({}, 16).empty());
  EXPECT_TRUE(detail::resample_frame(testing::randomFrame(16, 2), 0).empty());
}

// Harmonic 40 fits below half of the shortest length, 97, so nothing may be lost. Scaling by the
// wrong length would show: from 600 to 512 samples, 0.5 would become about 0.59.
TEST(Resample, HarmonicsKeepTheirAmplitudeAcrossLengths) {
  struct Case {
    std::size_t from, to;
  };
  for (const Case c : {Case{2048, 1024}, Case{600, 512}, Case{512, 600}, Case{97, 256}}) {
    std::vector<float> frame(c.from, 0.25f);
    const auto h3 = testing::harmonic(c.from, 3, 0.5, 0.7);
    const auto h40 = testing::harmonic(c.from, 40, 0.2, -1.1);
    for (std::size_t t = 0; t < c.from; ++t) frame[t] += h3[t] + h40[t];
    const auto out = detail::resample_frame(frame, c.to);
    ASSERT_EQ(out.size(), c.to);
    const auto e3 = testing::harmonic(c.to, 3, 0.5, 0.7);
    const auto e40 = testing::harmonic(c.to, 40, 0.2, -1.1);
    for (std::size_t t = 0; t < c.to; ++t)
      ASSERT_NEAR(out[t], 0.25f + e3[t] + e40[t], 3e-5f) << c.from << "→" << c.to << " t=" << t;
  }
}

// Harmonic 700 fits in 2048 samples but not below 512, the new limit. Merely taking every second
// sample would fold it to harmonic 324.
TEST(Resample, ShrinkingDropsHarmonicsAboveTheNewLimit) {
  const auto frame = testing::harmonic(2048, 700, 1.0);
  for (float s : detail::resample_frame(frame, 1024)) EXPECT_NEAR(s, 0.0f, 1e-5f);
}

// Level 0 keeps the frame's length, later levels are powers of two, and no level is shorter than
// 8. So 600 is followed by 512, and a 4-sample frame grows to 8.
TEST(MipLevels, LengthsFollowTheTable) {
  struct Case {
    std::uint32_t n, levels;
    std::vector<std::uint32_t> lengths;
    std::size_t total;
  };
  const Case cases[] = {
      {2048, 11, {2048, 2048, 1024, 512, 256, 128, 64, 32, 16, 8, 8}, 6144},
      {256, 8, {256, 256, 128, 64, 32, 16, 8, 8}, 768},
      {600, 9, {600, 512, 256, 128, 64, 32, 16, 8, 8}, 1624},
      {4, 2, {8, 8}, 16},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t k = 0; k < c.levels; ++k) lengths.push_back(mipLength(c.n, k));
    EXPECT_EQ(lengths, c.lengths) << "n=" << c.n;
    EXPECT_EQ(mipmaps(testing::randomFrame(c.n, c.n), c.levels).size(), c.total) << "n=" << c.n;
  }
  EXPECT_TRUE(mipmaps(testing::randomFrame(64, 1), 0).empty());
  EXPECT_EQ(mipLength(2048, 40), 8u);  // shift counts past 31 leave the single harmonic
}

TEST(MipLevels, SetLengthIsTheSumOfTheLevels) {
  for (std::uint32_t n : {0u, 1u, 4u, 600u, 2048u}) {
    std::uint64_t sum = 0;
    for (std::uint32_t count = 0; count <= 40; ++count) {
      // At this point sum covers levels 0 to count - 1, since the level numbered count is added
      // afterwards. An empty frame is expected to total 0 whatever mipLength says.
      EXPECT_EQ(mipSetLength(n, count), n == 0 ? 0 : sum) << "n=" << n << " count=" << count;
      sum += mipLength(n, count);
    }
  }
  // Far past level 32 the total is still found at once and still exact: 8 samples a level.
  EXPECT_EQ(mipSetLength(2048, 4294967295u), mipSetLength(2048, 40) + 8ull * (4294967295ull - 40));
}

// A set written into a larger buffer at its start, leaving the rest alone; a buffer one sample short
// fails before it is touched.
TEST(MipLevels, IntoWritesTheSameSetAndNothingPastIt) {
  constexpr float kSentinel = -7.0f;
  for (std::uint32_t n : {1u, 4u, 5u, 600u, 2048u}) {
    const auto frame = testing::randomFrame(n, n + 3);
    // Gives 11 levels for 2048 and 9 for 600. Short frames are set apart because n = 1 has
    // log2(0.5) = -1, which leaves no levels, and set.size() - 1 below would then wrap.
    const std::uint32_t count = n < 8 ? 2 : static_cast<std::uint32_t>(std::log2(n / 2.0)) + 1;
    const auto set = mipmaps(frame, count);
    std::vector<float> out(set.size() + 3, kSentinel);
    mipmapsInto(frame, count, out);
    // Exact equality: both entry points must yield the same bits, not just close values.
    EXPECT_TRUE(std::equal(set.begin(), set.end(), out.begin())) << "n=" << n;
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(set.size()), out.end(),
                            [](float s) { return s == kSentinel; }))
        << "n=" << n;
    std::vector<float> shortOut(set.size() - 1, kSentinel);
    EXPECT_THROW(mipmapsInto(frame, count, shortOut), MorvaneError) << "n=" << n;
    EXPECT_TRUE(std::all_of(shortOut.begin(), shortOut.end(), [](float s) { return s == kSentinel; })) << "n=" << n;
  }
  // The loop above checks only the error's type; this checks the full text, with a buffer one
  // short of the 6144 samples needed.
  try {
    std::vector<float> out(6143);
    mipmapsInto(testing::randomFrame(2048, 1), 11, out);
    ADD_FAILURE() << "a short buffer was accepted";
  } catch (const MorvaneError& e) {
    EXPECT_STREQ(e.what(),
                 "invalid argument: 11 levels of a 2048-sample frame take 6144 samples, more than the 6143 given");
  }
  // An empty frame has an empty set, whatever the count.
  std::vector<float> none;
  EXPECT_NO_THROW(mipmapsInto({}, 11, none));
}

TEST(MipLevels, NoEnergyAboveEachLevelsHarmonicLimit) {
  const std::uint32_t n = 2048, levels = 11;
  const auto frame = testing::randomFrame(n, 42);
  for (bool lanes : {true, false}) {
    const LanesSetting setting(lanes);
    const auto set = mipmaps(frame, levels);
    std::size_t offset = 0;
    for (std::uint32_t k = 0; k < levels; ++k) {
      const std::uint32_t m = mipLength(n, k);
      // The harmonic limit halves with each level, from 1024 at level 0 to 1 at level 10.
      const std::uint32_t h = std::max<std::uint32_t>(1, (n / 2) >> k);
      const std::vector<float> level(set.begin() + offset, set.begin() + offset + m);
      // Levels lie back to back in the set, so level 2 starts at 2048 + 2048 = 4096.
      offset += m;
      // Each level equals bandlimit(frame, h) resampled; compare against that independent path.
      const auto expected = detail::resample_frame(detail::bandlimit_frame(frame, h), m);
      for (std::uint32_t t = 0; t < m; ++t)
        ASSERT_NEAR(level[t], expected[t], 2e-6f) << "level " << k << " t=" << t << " lanes=" << lanes;
      const auto mags = frameMagnitudes(level);
      // Level 1 has 2048 samples but a limit of 512, so bins 513 to 1023 must be empty. At level 0
      // the limit is past the last reported bin and the loop doesn't run.
      for (std::size_t j = h + 1; j < mags.size(); ++j)
        ASSERT_NEAR(mags[j], 0.0f, 1e-6f) << "level " << k << " bin " << j << " lanes=" << lanes;
    }
  }
}

}  // namespace
}  // namespace morvane
