// The Surge ".wt" codec against hand-made headers, golden bytes and round trips.
#include "morvane/surge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "codec_expect.h"
#include "riff.h"

namespace morvane {
namespace {

using namespace testing;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The cast to unsigned keeps the two's complement bits, so −1 goes in as 0xFFFF and −32768 as
// 0x8000.
Bytes int16s(std::initializer_list<std::int16_t> values) {
  Bytes out;
  for (auto v : values) le(out, static_cast<std::uint16_t>(v), 2);
  return out;
}

Bytes floats(std::initializer_list<float> values) {
  Bytes out;
  for (auto v : values) out = cat({out, f32(v)});
  return out;
}

// `by` must not exceed the size: the subtraction is unsigned and would wrap to a huge length.
Bytes shortened(Bytes b, std::size_t by) {
  b.resize(b.size() - by);
  return b;
}

class SurgeDecodeError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SurgeDecodeError, FailsWithItsMessage) {
  expectMorvaneError([&] { decodeSurge(GetParam().file); }, GetParam().kind, GetParam().message);
}

// The cases also fix which fault is reported when a file has several: the sample flag comes before
// truncation and before a zero frame size. The short files miss their need by one byte: 4 samples
// × 2 frames × 4 bytes is 32 against 31, and with 2 bytes a sample it is 16 against 15. With a
// frame size of 0 no data is needed, so the 8 bytes cannot count as truncated and the frame size
// itself is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SurgeDecodeError,
    ::testing::Values(ErrorCase{"empty", {}, ErrorKind::InvalidFormat, "invalid format: not a Surge .wt file"},
                      ErrorCase{"eleven_bytes", shortened(wtHeader(1, 0, 0), 1), ErrorKind::InvalidFormat,
                                "invalid format: not a Surge .wt file"},
                      ErrorCase{"wrong_magic", cat({text("VAWT"), u32(1), u16(1), u16(0), floats({0.5f})}),
                                ErrorKind::InvalidFormat, "invalid format: not a Surge .wt file"},
                      ErrorCase{"sample_flag", cat({wtHeader(2, 1, 1), floats({0.5f, 0.5f})}), ErrorKind::Unsupported,
                                "unsupported: Surge .wt sample (not a wavetable)"},
                      ErrorCase{"sample_flag_before_truncation", wtHeader(2048, 100, 1 | 4), ErrorKind::Unsupported,
                                "unsupported: Surge .wt sample (not a wavetable)"},
                      ErrorCase{"sample_flag_before_frame_size", wtHeader(0, 3, 1), ErrorKind::Unsupported,
                                "unsupported: Surge .wt sample (not a wavetable)"},
                      ErrorCase{"float_one_byte_short", cat({wtHeader(4, 2, 0), Bytes(31)}), ErrorKind::InvalidFormat,
                                "invalid format: Surge .wt data is truncated"},
                      ErrorCase{"int16_one_byte_short", cat({wtHeader(4, 2, 4), Bytes(15)}), ErrorKind::InvalidFormat,
                                "invalid format: Surge .wt data is truncated"},
                      // 2^32 − 1 samples per frame × 65535 frames × 4 bytes needs a 64-bit product.
                      ErrorCase{"largest_header", cat({wtHeader(0xFFFFFFFF, 0xFFFF, 0), Bytes(64)}),
                                ErrorKind::InvalidFormat, "invalid format: Surge .wt data is truncated"},
                      ErrorCase{"frame_size_0", cat({wtHeader(0, 5, 0), Bytes(8)}), ErrorKind::InvalidArgument,
                                "invalid argument: frame size must be > 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SurgeDecode, ReadsFloatFramesAsStored) {
  // These flags leave the bit of value 4 clear, so the data is read as floats: 3 × 2 × 4 = 24
  // bytes, with two left over.
  const auto out = decodeSurge(cat({wtHeader(3, 2, 0x10 | 0x2), floats({1.5f, -0.25f, 0.0f, kNaN, 1e-3f, -7.0f}),
                                    Bytes{0xDE, 0xAD}}));  // unknown flag bits and trailing bytes are ignored
  // An assertion rather than an expectation, since the lines below index into the samples.
  ASSERT_EQ(out.samples.size(), 6u);
  EXPECT_EQ(out.samples[0], 1.5f);
  EXPECT_EQ(out.samples[1], -0.25f);
  // NaN differs from itself, so an equality check could not confirm it.
  EXPECT_TRUE(std::isnan(out.samples[3]));
  EXPECT_EQ(out.samples[5], -7.0f);
  // The 12-byte header holds magic, frame size, frame count and flags but no rate, so this value
  // does not come from the file.
  EXPECT_EQ(out.sampleRate, 44100u);
  EXPECT_EQ(out.channels, 1u);
  EXPECT_EQ(out.bitsPerSample, 32u);
  EXPECT_EQ(out.frameSizeHint, 3u);
  EXPECT_EQ(out.surgeFrameSize, 3u);
  // The || is false just when none of the three grid hints is set.
  EXPECT_FALSE(out.gridCols || out.gridRows || out.gridLayers);
}

TEST(SurgeDecode, ScalesSixteenBitSamplesByTheFullScaleFlag) {
  const Bytes data = int16s({16384, -32768, 32767, -1});
  struct Case {
    std::uint16_t flags;
    float scale;
  };
  // The third case adds the bits 2 and 0x100, which must leave the scale as it is.
  for (const Case c : {Case{4, 16384.0f}, Case{4 | 8, 32768.0f}, Case{4 | 8 | 2 | 0x100, 32768.0f}}) {
    const auto out = decodeSurge(cat({wtHeader(2, 2, c.flags), data}));
    // Both scales are powers of two and the integers fit a float, so the quotients are exact and
    // can be compared for equality. 32767 gives about 1.99994 under flag 4 alone and 0.99997 with
    // flag 8 added.
    EXPECT_EQ(out.samples, (std::vector<float>{16384 / c.scale, -32768 / c.scale, 32767 / c.scale, -1 / c.scale}))
        << "flags " << c.flags;
    EXPECT_EQ(out.bitsPerSample, 32u);  // the stated depth of the result, not of the file
  }
}

TEST(SurgeDecode, ZeroFramesGiveNoSamplesButBothHints) {
  // Without frames no data bytes are needed, so a bare header is complete rather than truncated.
  const auto out = decodeSurge(wtHeader(512, 0, 4));
  EXPECT_TRUE(out.samples.empty());
  EXPECT_EQ(out.frameSizeHint, 512u);
  EXPECT_EQ(out.surgeFrameSize, 512u);
}

TEST(SurgeEncode, GoldenBytesOfAFloatFile) {
  const std::vector<float> table = {1.5f, -0.5f, 0.0f, 0.25f};
  const Bytes expected =
      hex("76617774 02000000 0200 0000"            // "vawt", frame size 2, 2 frames, flags 0
          "0000c03f 000000bf 00000000 0000803e");  // 1.5 stays beyond full scale, −0.5, 0, 0.25
  EXPECT_EQ(encodeSurge(table, 2, false), expected);
}

TEST(SurgeEncode, GoldenBytesOfASixteenBitFile) {
  // 1.0 × 32768 is one more than a signed 16-bit integer holds, hence the clamp to 32767; −1.5
  // clamps to −1.0, which does fit as −32768.
  const std::vector<float> table = {1.0f, -1.5f, 0.5f, kNaN};
  const Bytes expected =
      hex("76617774 04000000 0100 0c00"  // "vawt", frame size 4, 1 frame, flags 4 | 8
          "ff7f 0080 0040 0000");        // 32767 (clamped), −32768, 16384, NaN as 0
  EXPECT_EQ(encodeSurge(table, 4, true), expected);
}

TEST(SurgeEncode, FailsOnABadTable) {
  struct Case {
    std::size_t samples;
    std::uint32_t frameSize;
    std::string message;
  };
  // 65536 one-sample frames are one past the limit. The last table breaks two rules, with 65536
  // full frames and one sample over, and its message shows that the whole-frame check comes before
  // the limit.
  const Case cases[] = {
      {4, 0, "invalid argument: frame size must be > 0"},
      {7, 2, "invalid argument: 7 samples is not a whole number of 2-sample frames"},
      {65536, 1, "invalid argument: Surge .wt holds at most 65535 frames"},
      {65536 * 2 + 1, 2, "invalid argument: 131073 samples is not a whole number of 2-sample frames"},
  };
  for (const auto& c : cases) {
    for (bool sixteenBit : {false, true}) {
      SCOPED_TRACE(c.message);
      const std::vector<float> table(c.samples);
      expectMorvaneError([&] { encodeSurge(table, c.frameSize, sixteenBit); }, ErrorKind::InvalidArgument, c.message);
    }
  }
}

TEST(SurgeEncode, HoldsUpTo65535Frames) {
  const auto file = encodeSurge(std::vector<float>(65535 * 2, 0.5f), 2, true);
  ASSERT_EQ(file.size(), 12u + 65535 * 2 * 2);
  // Bytes 8 and 9 hold the frame count, after the 4-byte magic and the 4-byte frame size; 65535
  // fills both, so one frame more would not fit.
  EXPECT_EQ(file[8], 0xFF);
  EXPECT_EQ(file[9], 0xFF);
  EXPECT_EQ(decodeSurge(file).samples.size(), 65535u * 2);
}

TEST(SurgeRoundTrip, FloatIsExactAndSixteenBitIsQuantised) {
  const std::uint32_t seed = 99;
  std::mt19937 rng(seed);
  // Reaching past ±1 makes some samples clamp in the 16-bit file, while the float file must keep
  // them.
  std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
  std::vector<float> table(5 * 32);
  for (auto& x : table) x = dist(rng);
  // Full scale and NaN get fixed places, so the random comparisons below start at index 2.
  table[0] = 1.0f;
  table[1] = kNaN;

  const auto exact = decodeSurge(encodeSurge(table, 32, false)).samples;
  ASSERT_EQ(exact.size(), table.size());
  EXPECT_TRUE(std::isnan(exact[1]));
  for (std::size_t i = 2; i < table.size(); ++i) ASSERT_EQ(exact[i], table[i]) << "i=" << i << " seed=" << seed;

  const auto quantised = decodeSurge(encodeSurge(table, 32, true)).samples;
  ASSERT_EQ(quantised.size(), table.size());
  EXPECT_EQ(quantised[0], 32767.0f / 32768.0f);
  EXPECT_EQ(quantised[1], 0.0f);
  for (std::size_t i = 2; i < table.size(); ++i) {
    const double clamped = std::clamp(static_cast<double>(table[i]), -1.0, 1.0);
    // Undoing the scale gives the stored integer back. A sample of 1.2 clamps to 1.0 and is stored
    // as 32767, one step off; −1.2 becomes −32768 with no error against its clamped value.
    const double k = static_cast<double>(quantised[i]) * 32768.0;
    ASSERT_EQ(k, std::round(k)) << "i=" << i << " seed=" << seed;
    // Half a step (x × 32768 is exact in single precision); +1.0 alone is clamped one step further down.
    ASSERT_LE(std::abs(k - clamped * 32768.0), clamped == 1.0 ? 1.0 : 0.5) << "i=" << i << " seed=" << seed;
  }
}

}  // namespace
}  // namespace morvane
