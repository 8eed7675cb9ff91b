// Table operations against closed forms, hand-worked cases and a double-precision reference blend.
#include "morvane/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "dsp.h"
#include "frames.h"
#include "morvane/error.h"
#include "oracle.h"

namespace morvane {
namespace {

using Frame = std::vector<float>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The parentheses matter: with braces the two arguments would be taken as a list of elements, not
// as a count and a value.
Frame constant(std::size_t n, float value) { return Frame(n, value); }

Frame concat(std::initializer_list<Frame> frames) {
  Frame out;
  for (const Frame& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// The message of the error `call` throws, with a marker telling a prefixed error from a bare one.
template <class Call>
std::string failure(Call&& call) {
  // Other exception types pass through, and GoogleTest reports them as a failure of the running
  // test.
  try {
    call();
  } catch (const MorvaneError& e) {
    return e.what();
  } catch (const BareError& e) {
    return std::string("bare:") + e.what();
  }
  // A call that does not throw yields this text, which matches none of the expected messages, so
  // the comparison fails and shows why.
  return "no error";
}

// Index k of the result is the phase of harmonic k, in radians.
std::vector<float> framePhasesOf(const Frame& frame) { return detail::analyze_frame(frame).phases; }

void expectNear(const Frame& actual, const Frame& expected, float tolerance, const std::string& what) {
  // A failed assertion returns from this helper alone, which keeps the loop from reading past the
  // shorter frame; the calling test goes on. A tolerance of 0 asks for equal values.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " at sample " << i;
}

// One split of a flat table. When `error` is set it is the full expected message and `frames` is
// not read.
struct TableCase {
  const char* name;
  std::uint32_t frameSize;
  std::size_t length;
  const char* error;  // nullptr: valid
  std::size_t frames;
};

class FramesFromFlat : public ::testing::TestWithParam<TableCase> {};

TEST_P(FramesFromFlat, SplitsOrNamesTheFault) {
  const TableCase c = GetParam();
  const Frame samples = testing::randomFrame(c.length, 11);
  if (c.error) {
    EXPECT_EQ(failure([&] { detail::frames_from_flat(c.frameSize, samples); }), c.error);
    return;
  }
  const detail::FrameList list = detail::frames_from_flat(c.frameSize, samples);
  ASSERT_EQ(list.count(), c.frames);
  // Comparing addresses rather than values shows that the list points into the caller's samples
  // instead of copying them. The samples must therefore outlive the list.
  for (std::size_t i = 0; i < list.count(); ++i) EXPECT_EQ(list[i].data(), samples.data() + i * c.frameSize);
}

// A frame size of 0 is refused even with no samples, whereas no samples at a valid size is a table
// of zero frames. "Partial" fails because 10 samples leave 2 over after two frames of 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramesFromFlat,
    ::testing::Values(TableCase{"SizeZeroEmpty", 0, 0, "invalid argument: frame size must be > 0", 0},
                      TableCase{"SizeZero", 0, 8, "invalid argument: frame size must be > 0", 0},
                      TableCase{"Partial", 4, 10,
                                "invalid argument: 10 samples is not a whole number of 4-sample frames", 0},
                      TableCase{"ShorterThanAFrame", 2048, 100,
                                "invalid argument: 100 samples is not a whole number of 2048-sample frames", 0},
                      TableCase{"Empty", 4, 0, nullptr, 0}, TableCase{"Two", 4, 8, nullptr, 2},
                      TableCase{"OddSize", 3, 9, nullptr, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Every table export checks the table first, before any check of its own.
TEST(TableExports, RejectMalformedTablesBeforeAnythingElse) {
  // Ten samples do not divide into frames of 4. Some calls below carry a second fault of their
  // own, such as no weights or a new frame size of 0, so the expected message proves that the
  // table was checked before it.
  const Frame ten(10, 0.5f);
  const Frame noWeights;
  // Each entry leaves the frame size open, so one loop can run both table faults through all five
  // functions.
  const std::vector<std::pair<const char*, std::function<void(std::uint32_t)>>> exports = {
      {"blendFrames", [&](std::uint32_t f) { blendFrames(ten, f, noWeights, true); }},
      {"normalize", [&](std::uint32_t f) { normalize(ten, f, true, 1.0f); }},
      {"removeDc", [&](std::uint32_t f) { removeDc(ten, f); }},
      {"resampleTable", [&](std::uint32_t f) { resampleTable(ten, f, 0); }},
      {"alignZeroCrossings", [&](std::uint32_t f) { alignZeroCrossings(ten, f); }},
  };
  for (const auto& [name, call] : exports) {
    EXPECT_EQ(failure([&] { call(0); }), "invalid argument: frame size must be > 0") << name;
    EXPECT_EQ(failure([&] { call(4); }), "invalid argument: 10 samples is not a whole number of 4-sample frames")
        << name;
  }
}

TEST(Morph, EndsAreExactCopiesInBothModes) {
  const Frame a = testing::randomFrame(16, 1), b = testing::randomFrame(16, 2);
  // Positions at or beyond an end give that end's frame bit for bit, even in spectral mode, where
  // a trip through the spectrum would leave rounding errors. −1 and 7 show that nothing is
  // extrapolated.
  for (bool spectral : {false, true}) {
    for (float t : {-1.0f, 0.0f}) EXPECT_EQ(detail::morph_frames(a, b, t, spectral), a) << t;
    for (float t : {1.0f, 7.0f}) EXPECT_EQ(detail::morph_frames(a, b, t, spectral), b) << t;
    // A NaN position is not treated as either end: it must show up in the samples instead of
    // quietly picking a frame.
    for (float s : detail::morph_frames(a, b, kNaN, spectral)) EXPECT_TRUE(std::isnan(s)) << spectral;
  }
}

TEST(Morph, LinearIsTheStraightLineBetweenSamples) {
  const Frame a = testing::randomFrame(9, 3), b = testing::randomFrame(9, 4);
  const Frame out = detail::morph_frames(a, b, 0.3f, false);
  Frame expected(9);
  // The reference is worked in double and rounded once at the end. 0.3 and 0.3f differ by about
  // 1e-8, far below the tolerance.
  for (std::size_t i = 0; i < 9; ++i) expected[i] = static_cast<float>(a[i] + 0.3 * (double(b[i]) - a[i]));
  expectNear(out, expected, 1e-6f, "linear");
}

TEST(Morph, SignedMeanSurvivesTheSpectralMorph) {
  // The analysis keeps only |mean|; without the mean correction this would come out at +0.25.
  for (bool spectral : {false, true}) {
    // A quarter of the way from −0.5 to 0.5 is −0.5 + 0.25 × 1 = −0.25.
    const Frame out = detail::morph_frames(constant(8, -0.5f), constant(8, 0.5f), 0.25f, spectral);
    expectNear(out, constant(8, -0.25f), 1e-6f, spectral ? "spectral" : "linear");
  }
}

TEST(Morph, SpectralInterpolatesAmplitudeAndTurnsPhaseTheShortWay) {
  constexpr std::size_t n = 32;
  // Same phase, amplitude 0.2 → 0.6: halfway is amplitude 0.4, never the sum's cancellation.
  expectNear(detail::morph_frames(testing::harmonic(n, 3, 0.2, 1.0), testing::harmonic(n, 3, 0.6, 1.0), 0.5f, true),
             testing::harmonic(n, 3, 0.4, 1.0), 2e-6f, "amplitude");
  // Phases 3.0 and −3.0 are 0.28 apart across π: they meet at π, where a linear morph would
  // nearly cancel them.
  const Frame mid =
      detail::morph_frames(testing::harmonic(n, 1, 0.5, 3.0), testing::harmonic(n, 1, 0.5, -3.0), 0.5f, true);
  // Averaging the two phase numbers as they stand would give 0, which is this wave with its sign
  // flipped.
  expectNear(mid, testing::harmonic(n, 1, 0.5, std::numbers::pi), 2e-6f, "phase");
}

// A band-limited shape of n samples from its harmonics 1 to n/2 − 1, each amplitude(k)·sin(2πkt/n): a
// negative amplitude is the opposite phase.
Frame fromHarmonics(std::size_t n, const std::function<double(std::size_t)>& amplitude) {
  std::vector<double> sum(n, 0.0);
  // The loop stops short of n/2, where a sine sampled at n points is zero throughout.
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double a = amplitude(k);
    if (a == 0.0) continue;
    // Taking k·t modulo n keeps the sine's argument within one cycle, so high harmonics late in
    // the frame lose no precision.
    for (std::size_t t = 0; t < n; ++t)
      sum[t] += a * std::sin(2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n));
  }
  // The sum stays in double until this conversion, so each sample is rounded to float once.
  return Frame(sum.begin(), sum.end());
}

// Mean absolute second difference around the cycle: how jagged a frame is.
double jaggedness(const Frame& x) {
  const std::size_t n = x.size();
  double sum = 0.0;
  // Indices wrap because a frame is one cycle, and adding n before subtracting 1 keeps the
  // unsigned index from going below zero. {0, 1, 0, −1} has absolute second differences 0, 2, 0, 2
  // and so a result of 1; a constant frame gives 0.
  for (std::size_t i = 0; i < n; ++i) sum += std::abs(double(x[(i + 1) % n]) - 2.0 * x[i] + double(x[(i + n - 1) % n]));
  return sum / static_cast<double>(n);
}

// Where the two frames share a phase wherever both have a harmonic, the spectral morph is their
// crossfade: the harmonics only one frame has keep that frame's phase rather than turning from the
// other's analysis noise.
TEST(Morph, HarmonicsOnlyOneFrameHasKeepItsPhase) {
  constexpr std::size_t n = 2048;
  const double pi = std::numbers::pi;
  const Frame silent(n, 0.0f);
  // The sine, square and saw all have a positive fundamental, so they agree in phase where they
  // overlap. The saw's even harmonics are negative, but the sine has none to disagree with.
  const Frame sine = fromHarmonics(n, [](std::size_t k) { return k == 1 ? 1.0 : 0.0; });
  const Frame square = fromHarmonics(n, [pi](std::size_t k) { return k % 2 ? 4.0 / (pi * double(k)) : 0.0; });
  const Frame saw = fromHarmonics(n, [pi](std::size_t k) { return (k % 2 ? 2.0 : -2.0) / (pi * double(k)); });
  // The frames are held by reference, so they must outlive the cases; this also spares copying
  // 2048 samples for each one.
  struct Case {
    const char* name;
    const Frame& a;
    const Frame& b;
    float tolerance;  // the synthesis' rounding over every harmonic the frames hold
  };
  for (const Case& c : {Case{"sine → square", sine, square, 1e-5f}, Case{"sine → saw", sine, saw, 1e-5f},
                        Case{"silent → sine", silent, sine, 1e-6f}}) {
    for (float t : {0.25f, 0.5f, 0.75f}) {
      const std::string what = std::string(c.name) + " at t=" + std::to_string(t);
      Frame crossfade(n);
      for (std::size_t i = 0; i < n; ++i) crossfade[i] = c.a[i] + t * (c.b[i] - c.a[i]);
      const Frame out = detail::morph_frames(c.a, c.b, t, true);
      expectNear(out, crossfade, c.tolerance, what);
      // Errors spread over many harmonics could stay within the tolerance at each sample and still
      // roughen the wave. This bound catches them, with 1% of room for rounding.
      EXPECT_LE(jaggedness(out), 1.01 * jaggedness(crossfade)) << what;
    }
  }
  // Harmonic 101 is the square's alone: it keeps the square's sine phase at every t.
  for (float t : {0.25f, 0.5f, 0.75f})
    EXPECT_NEAR(framePhasesOf(detail::morph_frames(sine, square, t, true))[101], -pi / 2, 1e-4) << "t=" << t;
}

// Harmonic 5 of a beside harmonic 1 at amplitude 1 in both frames: at or below 1e-5 of the largest
// harmonic it counts as absent, above it as present.
TEST(Morph, AbsentMeansAtMostATenThousandthOfAPercentOfTheLargestHarmonic) {
  constexpr std::size_t n = 64;
  struct Case {
    const char* name;
    // Harmonic 1 has amplitude 1 in both frames, so these levels are also the ratios to the
    // largest harmonic: 5e-6 lies below the limit of 1e-5 and 2e-5 above it.
    double levelA, phaseA, levelB, phaseB;
    double expected;   // harmonic 5's phase halfway
    double tolerance;  // a phase read from a harmonic at 5e-6 carries the analysis' noise
  };
  // Phases −2 and 1 are 3 apart, less than π, so the short way does not wrap and halfway is −0.5.
  // The first two cases expect 1.0, the phase of the frame that has the harmonic, whichever side
  // it is on.
  const Case cases[] = {
      {"absent in a: b's phase", 5e-6, -2.0, 0.5, 1.0, 1.0, 1e-4},
      {"absent in b: a's phase", 0.5, 1.0, 5e-6, -2.0, 1.0, 1e-4},
      {"present in both: halfway", 2e-5, -2.0, 0.5, 1.0, -0.5, 1e-3},
      {"absent in both: halfway", 5e-6, -2.0, 5e-6, 1.0, -0.5, 2e-2},
  };
  for (const Case& c : cases) {
    Frame a = testing::harmonic(n, 1, 1.0), b = testing::harmonic(n, 1, 1.0);
    const Frame ha = testing::harmonic(n, 5, c.levelA, c.phaseA), hb = testing::harmonic(n, 5, c.levelB, c.phaseB);
    for (std::size_t t = 0; t < n; ++t) {
      a[t] += ha[t];
      b[t] += hb[t];
    }
    EXPECT_NEAR(framePhasesOf(detail::morph_frames(a, b, 0.5f, true))[5], c.expected, c.tolerance) << c.name;
  }
}

TEST(Morph, SpectralRefusesFramesWithoutASpectrum) {
  // One sample holds a mean but no harmonic, so the spectral mode throws, while the linear mode
  // below still returns the midpoint 0.15.
  EXPECT_EQ(failure([] { detail::morph_frames(Frame{0.1f}, Frame{0.2f}, 0.5f, true); }),
            "invalid argument: a spectral morph needs frames of at least 2 samples");
  EXPECT_NEAR(detail::morph_frames(Frame{0.1f}, Frame{0.2f}, 0.5f, false)[0], 0.15f, 1e-7f);
}

TEST(InterpolateFrames, GivesTheInnerFramesOnly) {
  const Frame a = testing::randomFrame(12, 5), b = testing::randomFrame(12, 6);
  for (bool spectral : {false, true}) {
    // With count frames asked for, frame i, counted from 1, sits at i / (count + 1): one frame
    // lands on 0.5, three on 0.25, 0.5 and 0.75. The ends a and b are left out, so a count of 0
    // gives nothing.
    EXPECT_TRUE(interpolateFrames(a, b, 0, spectral).empty());
    EXPECT_EQ(interpolateFrames(a, b, 1, spectral), detail::morph_frames(a, b, 0.5f, spectral));
    EXPECT_EQ(interpolateFrames(a, b, 3, spectral),
              concat({detail::morph_frames(a, b, 0.25f, spectral), detail::morph_frames(a, b, 0.5f, spectral),
                      detail::morph_frames(a, b, 0.75f, spectral)}));
  }
}

TEST(InterpolateAt, UsesPositionsAsGivenInTheirOrder) {
  const Frame a = testing::randomFrame(12, 7), b = testing::randomFrame(12, 8);
  // The positions are neither sorted nor dropped when out of range: 2.0 gives b, −1.0 gives a, and
  // the output follows the order of the list.
  EXPECT_EQ(interpolateAt(a, b, std::vector<float>{2.0f, 0.6f, -1.0f}, true),
            concat({b, detail::morph_frames(a, b, 0.6f, true), a}));
  EXPECT_TRUE(interpolateAt(a, b, Frame{}, false).empty());
}

TEST(Interpolate, FailureMessages) {
  const Frame four(4, 0.0f), five(5, 0.0f), two(2, 0.0f);
  EXPECT_EQ(failure([&] { interpolateFrames(four, five, 2, false); }), "bare:frames must share a length");
  // The longer frame comes first here and second above, so the length check has to work in both
  // directions.
  EXPECT_EQ(failure([&] { interpolateAt(five, four, std::vector<float>{0.5f}, true); }),
            "bare:frames must share a length");
  // Checked before the length: a count whose frames cannot be held fails instead of wrapping.
  EXPECT_EQ(
      failure([&] { interpolateFrames(two, two, 0xFFFFFFFFu, false); }).rfind("invalid argument: 4294967295 frames", 0),
      0u);
}

TEST(BlendFrames, WeightsPickMorphsAndMixes) {
  // Blending constant frames gives a constant at their weighted mean, so one number describes each
  // result.
  const Frame table = concat({constant(4, 1.0f), constant(4, 2.0f), constant(4, 3.0f)});
  struct Case {
    const char* name;
    Frame weights;
    bool spectral;
    float expected;
  };
  // Weights are divided by the sum of those kept: {1, 1, 2} gives (1 + 2 + 6) / 4 = 2.25 and {0,
  // 1, 3} gives (2 + 9) / 4 = 2.75. With {−1, 0, 4} just the third frame remains, hence exactly 3;
  // counting the −1 would give 11/3.
  const Case cases[] = {
      {"linear mix of three", {1, 1, 2}, false, 2.25f},
      {"a zero weight leaves a morph of two", {0, 1, 3}, false, 2.75f},
      {"spectral morph of two keeps the mean", {0, 1, 3}, true, 2.75f},
      {"a weight of 1e-10 counts as none", {0, 1e-10f, 5}, true, 3.0f},
      {"no weight gives silence", {0, 0, 0}, true, 0.0f},
      {"negative weights are dropped", {-1, 0, 4}, false, 3.0f},
  };
  for (const Case& c : cases)
    expectNear(blendFrames(table, 4, c.weights, c.spectral), constant(4, c.expected), 1e-6f, c.name);
  // A NaN weight is dropped but poisons the total, so the two kept frames morph at t = NaN.
  for (float s : blendFrames(table, 4, Frame{kNaN, 1, 1}, false)) EXPECT_TRUE(std::isnan(s));
}

TEST(BlendFrames, SpectralMixSumsMagnitudesAndTakesThePhaseOfTheSum) {
  constexpr std::size_t n = 16;
  const double w[] = {1, 2, 5};
  // Harmonic 5 uses the amplitudes in reverse and half the phases, so the two harmonics need
  // different results and cannot be mixed up unnoticed.
  const double amp[] = {0.3, 0.5, 0.2}, phase[] = {0.4, 2.9, -2.0}, dc[] = {-0.2, 0.1, 0.3};
  Frame table;
  for (int i = 0; i < 3; ++i) {
    Frame f = testing::harmonic(n, 2, amp[i], phase[i]);
    const Frame second = testing::harmonic(n, 5, amp[2 - i], phase[i] * 0.5);
    for (std::size_t t = 0; t < n; ++t) f[t] += static_cast<float>(dc[i]) + second[t];
    table.insert(table.end(), f.begin(), f.end());
  }
  // Reference in double: per harmonic Σ w·M as magnitude, arg Σ w·M·e^(iφ) as phase, Σ w·mean at DC.
  const double total = w[0] + w[1] + w[2];
  std::complex<double> z2, z5;
  double s2 = 0, s5 = 0, offset = 0;
  for (int i = 0; i < 3; ++i) {
    // With weights 1, 2 and 5 over 8, s2 ends at 2.3 / 8 = 0.2875, s5 at 2.7 / 8 = 0.3375 and the
    // offset at 1.5 / 8 = 0.1875.
    const double wi = w[i] / total;
    s2 += wi * amp[i];
    s5 += wi * amp[2 - i];
    // Only the angle of this sum is used. Its length would shrink where the phases disagree, so
    // the level comes from s2 instead.
    z2 += wi * std::polar(amp[i], phase[i]);
    z5 += wi * std::polar(amp[2 - i], phase[i] * 0.5);
    offset += wi * dc[i];
  }
  Frame expected(n);
  for (std::size_t t = 0; t < n; ++t) {
    const double x = 2 * std::numbers::pi * static_cast<double>(t) / n;
    expected[t] =
        static_cast<float>(offset + s2 * std::cos(2 * x + std::arg(z2)) + s5 * std::cos(5 * x + std::arg(z5)));
  }
  expectNear(blendFrames(table, n, Frame{1, 2, 5}, true), expected, 1e-5f, "spectral blend");
}

TEST(BlendFrames, FailureMessagesAndEmptyTable) {
  const Frame three = concat({constant(4, 1.0f), constant(4, 2.0f), constant(4, 3.0f)});
  EXPECT_EQ(failure([&] { blendFrames(three, 4, Frame{1, 1}, false); }), "bare:need one weight per frame");
  // Both the table and the weight count could be refused here; the message shows that the table is
  // checked before the weights.
  EXPECT_EQ(failure([&] {
              blendFrames(Frame(10), 4, Frame{1, 1}, false);
            }),
            "invalid argument: 10 samples is not a whole number of 4-sample frames");
  // Zero weights match zero frames, so an empty table is valid and gives an empty frame.
  EXPECT_TRUE(blendFrames(Frame{}, 4, Frame{}, true).empty());
}

TEST(Normalize, ScalesToTheTargetPeak) {
  struct Case {
    const char* name;
    Frame table;
    std::uint32_t frameSize;
    bool perFrame;
    float target;
    Frame expected;
  };
  // The gain is the target divided by the largest absolute sample. Over the whole table 0.5 gives
  // a gain of 2, so 0.1 becomes 0.2; per frame the second frame has its own gain of 10 and reaches
  // 1. A target of −1 with peak 0.5 is a gain of −2. Frames at 1e-10 are left as they are, since
  // scaling them up would turn residue into full-scale sound.
  const Case cases[] = {
      {"one frame", {0.5f, -0.25f}, 2, true, 1.0f, {1.0f, -0.5f}},
      {"silence is left alone", {1e-10f, -1e-10f}, 2, true, 1.0f, {1e-10f, -1e-10f}},
      {"whole table keeps the frames' balance", {0.5f, -0.25f, 0.1f, 0.0f}, 2, false, 1.0f, {1.0f, -0.5f, 0.2f, 0.0f}},
      {"each frame to its own peak", {0.5f, -0.25f, 0.1f, 0.0f}, 2, true, 1.0f, {1.0f, -0.5f, 1.0f, 0.0f}},
      {"a quiet frame stays quiet per frame", {0.5f, 0.25f, 1e-10f, 0.0f}, 2, true, 0.8f, {0.8f, 0.4f, 1e-10f, 0.0f}},
      {"a negative target flips the sign", {0.25f, -0.5f}, 2, false, -1.0f, {-0.5f, 1.0f}},
  };
  for (const Case& c : cases)
    expectNear(normalize(c.table, c.frameSize, c.perFrame, c.target), c.expected, 1e-7f, c.name);
  // The NaN is skipped in the peak search, so the gain comes from 0.5 and is 2, while the NaN
  // itself stays in place.
  const Frame withNaN = normalize(Frame{kNaN, 0.5f}, 2, false, 1.0f);
  EXPECT_TRUE(std::isnan(withNaN[0]));
  EXPECT_FLOAT_EQ(withNaN[1], 1.0f);
}

TEST(RemoveDc, SubtractsEachFramesOwnMean) {
  expectNear(removeDc(Frame{1, 2, 3, 4}, 4), Frame{-1.5f, -0.5f, 0.5f, 1.5f}, 0.0f, "one frame");
  // The frame means are 2, −3 and 0.5. A single mean over the six samples, −1/6, would leave an
  // offset in each frame. These values are exact in float, so the tolerance can be 0.
  expectNear(removeDc(Frame{1, 3, -2, -4, 0.5f, 0.5f}, 2), Frame{-1, 1, 1, -1, 0, 0}, 0.0f, "three frames");
  EXPECT_TRUE(removeDc(Frame{}, 8).empty());
}

TEST(ResampleTable, ChangesEveryFrameAndKeepsAmplitudes) {
  const Frame table = concat({testing::harmonic(4, 1, 0.7), testing::harmonic(4, 0, 0.25)});
  // An unchanged size must return the samples bit for bit, without rounding from a transform.
  EXPECT_EQ(resampleTable(table, 4, 4), table);
  const Frame grown = resampleTable(table, 4, 8);
  expectNear(grown, concat({testing::harmonic(8, 1, 0.7), testing::harmonic(8, 0, 0.25)}), 1e-6f, "grown");
  // Shrinking 16 → 8 keeps harmonics 1 to 3 and drops harmonic 5 outright.
  Frame rich = testing::harmonic(16, 3, 0.4, 0.5);
  // Merely taking every other sample would fold harmonic 5 onto 8 − 5 = 3 and spoil the harmonic
  // that has to survive, so it must be removed before the size drops.
  const Frame high = testing::harmonic(16, 5, 0.3);
  for (std::size_t t = 0; t < 16; ++t) rich[t] += high[t];
  expectNear(resampleTable(rich, 16, 8), testing::harmonic(8, 3, 0.4, 0.5), 1e-6f, "shrunk");
}

TEST(ResampleTable, RefusesWhatHasNoResult) {
  EXPECT_EQ(failure([] { resampleTable(Frame(8), 4, 0); }), "invalid argument: new frame size must be > 0");
  EXPECT_EQ(failure([] { resampleTable(Frame{}, 4, 8); }), "invalid argument: the table has no frames to resample");
  // Searching backwards from position 0 can match at the very start alone, so a result of 0 means
  // the message begins with this text; the rest is left open.
  EXPECT_EQ(failure([] { resampleTable(Frame(4), 1, 0xFFFFFFFFu); }).rfind("invalid argument: 4 frames of", 0), 0u);
}

TEST(AlignZeroCrossings, RotatesTheNearestRisingCrossingToTheStart) {
  struct Case {
    const char* name;
    Frame frame;
    Frame expected;
  };
  // A crossing is a sample at or above zero whose predecessor, going around the cycle, is
  // negative. Distance to the start is also measured around the cycle: in the first case index 3
  // is 3 away but index 6 is 8 − 6 = 2 away. In the tie, 2 and 6 are both 2 away and 2 is taken.
  // In the NaN case index 4 is the one crossing left.
  const Case cases[] = {
      {"crossings at 3 and 6 choose 6",
       {0.5f, -0.2f, -0.1f, 0.3f, 0.4f, -0.5f, 0.2f, 0.1f},
       {0.2f, 0.1f, 0.5f, -0.2f, -0.1f, 0.3f, 0.4f, -0.5f}},
      {"no crossing", {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"a crossing at 0 wins", {0.0f, -1.0f, 1.0f, -1.0f}, {0.0f, -1.0f, 1.0f, -1.0f}},
      {"an equal distance takes the lower index", {1, -1, 1, 1, 1, -1, 1, 1}, {1, 1, 1, -1, 1, 1, 1, -1}},
      {"a NaN is never part of a crossing", {-1, kNaN, 1, -1, 1, 1}, {1, 1, -1, kNaN, 1, -1}},
  };
  for (const Case& c : cases) {
    const Frame out = alignZeroCrossings(c.frame, static_cast<std::uint32_t>(c.frame.size()));
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // NaN compares unequal even to itself, so it needs its own check; the other samples are only
      // moved and must match exactly.
      if (std::isnan(c.expected[i]))
        EXPECT_TRUE(std::isnan(out[i])) << c.name << " at " << i;
      else
        EXPECT_EQ(out[i], c.expected[i]) << c.name << " at " << i;
    }
  }
  // Frames of a table are aligned each on its own.
  EXPECT_EQ(alignZeroCrossings(Frame{-1, 1, 1, 1, 1, 1, -1, 1}, 4), (Frame{1, 1, 1, -1, 1, 1, 1, -1}));
}

}  // namespace
}  // namespace morvane
