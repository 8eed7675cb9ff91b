// The WAV codec against hand-made RIFF fixtures, golden bytes and round trips.
#include "morvane/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec_expect.h"
#include "riff.h"

namespace morvane {
namespace {

using namespace testing;
using namespace std::string_literals;

// Format tags as the fmt chunk stores them: 1 for integer PCM, 3 for IEEE float. Both also serve
// as the sub-format in extensible bodies.
constexpr std::uint16_t kPcm = 1, kFloat = 3;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The cast to an unsigned type keeps the two's-complement bits, so -1 goes out as 0xFFFF and
// -32768 as 0x8000.
Bytes pcm16(std::initializer_list<std::int16_t> values) {
  Bytes out;
  for (auto v : values) le(out, static_cast<std::uint16_t>(v), 2);
  return out;
}

// The plain format for tests that are about something else. Sixteen-bit samples are scaled by
// 1/32768, so 16384 in a data body reads back as 0.5.
Bytes monoFmt() { return chunk("fmt ", fmtBody(kPcm, 1, 44100, 16)); }

DecodedAudio decode(const Bytes& b) { return decodeWav(b); }

// ---- errors ----------------------------------------------------------------------------------------

class WavDecodeError : public ::testing::TestWithParam<ErrorCase> {};

// The decode call is passed as a lambda so that it fails inside the helper, which holds it against
// both the error kind and the full message text.
TEST_P(WavDecodeError, FailsWithItsMessage) {
  expectMorvaneError([&] { decodeWav(GetParam().file); }, GetParam().kind, GetParam().message);
}

// Short names that keep the rows of the error table readable.
const auto F = ErrorKind::InvalidFormat;
const auto U = ErrorKind::Unsupported;

// Several rows carry two faults, to pin which check comes first. A tag of 2 with zero channels
// reports the tag, and a 12-bit file without data reports the missing chunk, not the depth. The
// lengths sit one below a limit: 11 bytes against the 12-byte RIFF header, and 19 against that
// header plus the 8 bytes of a chunk header. An extensible body of 18 bytes has no room for a
// sub-format, so 0xfffe itself is named; a full one reports its sub-format. Strings with embedded
// zeros need the s suffix, or they would end at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavDecodeError,
    ::testing::Values(
        ErrorCase{"empty", {}, F, "invalid format: not a RIFF/WAVE file"},
        ErrorCase{"eleven_bytes", text("RIFF\0\0\0\0WAV"s), F, "invalid format: not a RIFF/WAVE file"},
        ErrorCase{"not_riff", cat({text("RIFX"), u32(4), text("WAVE"), monoFmt(), chunk("data", {})}), F,
                  "invalid format: not a RIFF/WAVE file"},
        ErrorCase{"not_wave", cat({text("RIFF"), u32(4), text("AVI "), monoFmt()}), F,
                  "invalid format: not a RIFF/WAVE file"},
        ErrorCase{"signature_only", riff({}), F, "invalid format: missing fmt chunk"},
        ErrorCase{"nineteen_bytes", cat({riff({}), text("fmt \x10\0\0"s)}), F, "invalid format: missing fmt chunk"},
        ErrorCase{"fmt_15_bytes", riff({chunk("fmt ", Bytes(15, 1)), chunk("data", {})}), F,
                  "invalid format: fmt chunk too short"},
        // The size test applies to the body as the file cuts it, not to the stated size.
        ErrorCase{"fmt_cut_by_file", riff({chunk("fmt ", Bytes(10, 1), false, 16)}), F,
                  "invalid format: fmt chunk too short"},
        ErrorCase{"tag_2", riff({chunk("fmt ", fmtBody(2, 1, 44100, 4)), chunk("data", {})}), U,
                  "unsupported: WAV format tag 0x2"},
        ErrorCase{"tag_lower_hex", riff({chunk("fmt ", fmtBody(0xABC0, 1, 44100, 16))}), U,
                  "unsupported: WAV format tag 0xabc0"},
        ErrorCase{"extensible_18_bytes", riff({chunk("fmt ", cat({fmtBody(0xFFFE, 1, 44100, 16), u16(0)}))}), U,
                  "unsupported: WAV format tag 0xfffe"},
        ErrorCase{"extensible_sub_format_2", riff({chunk("fmt ", extensibleBody(2, 1, 44100, 16))}), U,
                  "unsupported: WAV format tag 0x2"},
        ErrorCase{"tag_before_channels", riff({chunk("fmt ", fmtBody(2, 0, 44100, 16))}), U,
                  "unsupported: WAV format tag 0x2"},
        ErrorCase{"zero_channels", riff({chunk("fmt ", fmtBody(kPcm, 0, 44100, 16)), chunk("data", {})}), F,
                  "invalid format: zero channels"},
        // A bad "fmt " fails when the walk meets it, although a good one follows.
        ErrorCase{"bad_fmt_then_good", riff({chunk("fmt ", Bytes(8, 0)), monoFmt(), chunk("data", {})}), F,
                  "invalid format: fmt chunk too short"},
        ErrorCase{"data_only", riff({chunk("data", pcm16({1, 2}))}), F, "invalid format: missing fmt chunk"},
        ErrorCase{"fmt_only", riff({monoFmt()}), F, "invalid format: missing data chunk"},
        ErrorCase{"missing_data_before_depth", riff({chunk("fmt ", fmtBody(kPcm, 1, 44100, 12))}), F,
                  "invalid format: missing data chunk"},
        ErrorCase{"pcm_12", riff({chunk("fmt ", fmtBody(kPcm, 1, 44100, 12)), chunk("data", Bytes(4))}), U,
                  "unsupported: 12-bit PCM"},
        ErrorCase{"pcm_0", riff({chunk("fmt ", fmtBody(kPcm, 2, 44100, 0)), chunk("data", Bytes(4))}), U,
                  "unsupported: 0-bit PCM"},
        ErrorCase{"pcm_64", riff({chunk("fmt ", fmtBody(kPcm, 1, 44100, 64)), chunk("data", Bytes(8))}), U,
                  "unsupported: 64-bit PCM"},
        ErrorCase{"float_16", riff({chunk("fmt ", fmtBody(kFloat, 1, 44100, 16)), chunk("data", Bytes(4))}), U,
                  "unsupported: 16-bit float"},
        ErrorCase{"float_24", riff({chunk("fmt ", fmtBody(kFloat, 1, 44100, 24)), chunk("data", Bytes(6))}), U,
                  "unsupported: 24-bit float"},
        // A chunk stated to run to the end of a 32-bit size swallows the chunks that follow it.
        ErrorCase{"huge_chunk_hides_fmt", riff({chunk("junk", {}, true, 0xFFFFFFFF), monoFmt(), chunk("data", {})}), F,
                  "invalid format: missing fmt chunk"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sample formats -----------------------------------------------------------------------------

struct FormatCase {
  const char* name;
  // Both byte fields hold chunk bodies only; the test puts the headers on.
  Bytes fmt;
  Bytes data;
  // One value per block after the mix-down, not one per stored sample. A NaN entry means that the
  // result has to be a NaN.
  std::vector<float> expected;
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing case would be printed
// as a dump of the object's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class WavSampleFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WavSampleFormat, ConvertsToFloats) {
  const auto& c = GetParam();
  const auto out = decode(riff({chunk("fmt ", c.fmt), chunk("data", c.data)}));
  // Must be fatal, because the loop below indexes the decoded samples by the expected count.
  ASSERT_EQ(out.samples.size(), c.expected.size());
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    // NaN compares unequal to itself, so an equality check would fail even on the right result.
    if (std::isnan(c.expected[i])) {
      EXPECT_TRUE(std::isnan(out.samples[i])) << i;
    } else {
      // Exact equality on purpose: the scaling and mixing arithmetic is pinned, not just
      // approximated, so a different order of rounding in the decoder can fail here.
      EXPECT_EQ(out.samples[i], c.expected[i]) << "sample " << i;
    }
  }
}

// The mask removes the sign extension above bit 23: -1 becomes 0xFFFFFF and -8388608 becomes
// 0x800000, each fitting the three bytes written.
Bytes pcm24(std::initializer_list<std::int32_t> values) {
  Bytes out;
  for (auto v : values) le(out, static_cast<std::uint32_t>(v) & 0xFFFFFF, 3);
  return out;
}

Bytes pcm32(std::initializer_list<std::int32_t> values) {
  Bytes out;
  for (auto v : values) le(out, static_cast<std::uint32_t>(v), 4);
  return out;
}

Bytes floats(std::initializer_list<float> values) {
  Bytes out;
  for (auto v : values) out = cat({out, f32(v)});
  return out;
}

// memcpy takes the bit pattern of the double without breaking the aliasing rules, and all 8 bytes
// of it are then written as one integer.
Bytes doubles(std::initializer_list<double> values) {
  Bytes out;
  for (auto v : values) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    le(out, bits, 8);
  }
  return out;
}

// Full scale for 24 and 32 bits. Dividing by a power of two loses nothing here, so the expected
// values in the table are exact.
constexpr double k2p23 = 8388608.0, k2p31 = 2147483648.0;

// Eight-bit samples are unsigned around 128, so 255 gives (255 - 128) / 128 and 64 gives -0.5. The
// pcm32 row expects 123456792 for a stored 123456789, because floats of that size are 8 apart. The
// float rows keep values beyond ±1, a denormal and NaN as they are, and a double too large for a
// float becomes infinity. Channels are averaged: 16384 and -8192 mix to 4096 / 32768 = 0.125. In
// partial_block, the bytes 00 00 40 form 0x400000, which is 0.5, and the two bytes left over yield
// no sample.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavSampleFormat,
    ::testing::Values(
        FormatCase{"pcm8", fmtBody(kPcm, 1, 8000, 8), {0, 128, 255, 64}, {-1.0f, 0.0f, 127.0f / 128, -0.5f}},
        FormatCase{"pcm16",
                   fmtBody(kPcm, 1, 8000, 16),
                   pcm16({-32768, 0, 32767, -1, 16384}),
                   {-1.0f, 0.0f, 32767.0f / 32768, -1.0f / 32768, 0.5f}},
        FormatCase{"pcm24",
                   fmtBody(kPcm, 1, 8000, 24),
                   pcm24({-8388608, 8388607, -1, 1, 0x123456}),
                   {-1.0f, static_cast<float>(8388607 / k2p23), static_cast<float>(-1 / k2p23),
                    static_cast<float>(1 / k2p23), static_cast<float>(0x123456 / k2p23)}},
        // 2^31 − 1 rounds to 2^31 as a float before the division, so full scale reads as exactly 1.
        FormatCase{"pcm32",
                   fmtBody(kPcm, 1, 8000, 32),
                   pcm32({std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), -256,
                          123456789}),
                   {-1.0f, 1.0f, static_cast<float>(-256 / k2p31), static_cast<float>(123456792 / k2p31)}},
        FormatCase{"float32",
                   fmtBody(kFloat, 1, 8000, 32),
                   floats({0.25f, -1.5f, 3e-40f, kNaN}),
                   {0.25f, -1.5f, 3e-40f, kNaN}},
        FormatCase{"float64",
                   fmtBody(kFloat, 1, 8000, 64),
                   doubles({0.1, -2.0, 1e300}),
                   {0.1f, -2.0f, std::numeric_limits<float>::infinity()}},
        FormatCase{
            "extensible_float32", extensibleBody(kFloat, 1, 8000, 32), floats({0.75f, -0.125f}), {0.75f, -0.125f}},
        FormatCase{"extensible_pcm16", extensibleBody(kPcm, 1, 8000, 16), pcm16({8192, -8192}), {0.25f, -0.25f}},
        // A partial block at the end is dropped.
        FormatCase{"partial_block", fmtBody(kPcm, 1, 8000, 24), Bytes{0, 0, 0x40, 0xFF, 0xFF}, {0.5f}},
        FormatCase{"stereo_mix",
                   fmtBody(kPcm, 2, 8000, 16),
                   pcm16({16384, -8192, 32767, 32767, 1, 0}),
                   {0.125f, 32767.0f / 32768, 0.5f / 32768}},
        FormatCase{"stereo_partial_block", fmtBody(kFloat, 2, 8000, 32), floats({0.5f, 0.25f, 1.0f}), {0.375f}},
        // Three channels: the sum times the single-precision 1/3.
        FormatCase{"three_channels",
                   fmtBody(kFloat, 3, 8000, 32),
                   floats({0.5f, 0.25f, 0.75f}),
                   {1.5f * static_cast<float>(1.0 / 3.0)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reported channel count and depth describe the file, not the mixed result: six channels of
// three bytes make an 18-byte block, so 36 bytes give two samples while the count stays 6.
TEST(WavDecode, KeepsTheFmtValuesAsStored) {
  const auto out = decode(riff({chunk("fmt ", fmtBody(kPcm, 6, 96000, 24)), chunk("data", Bytes(18 * 2))}));
  EXPECT_EQ(out.sampleRate, 96000u);
  EXPECT_EQ(out.channels, 6u);
  EXPECT_EQ(out.bitsPerSample, 24u);
  EXPECT_EQ(out.samples.size(), 2u);
}

// Whether the mix-down lost anything: only a block whose channels hold different samples says so.
TEST(WavDecode, TellsWhetherTheChannelsDiffer) {
  struct Case {
    const char* name;
    Bytes fmt;
    Bytes data;
    bool differ;
  };
  // The mono row has different values from block to block, which must not count, since only
  // samples within one block are compared. The stereo row ends in -200 against -201, so a single
  // step in the last block is enough. Signed zeros have different bytes but equal values, so the
  // comparison has to be by value.
  const Case cases[] = {
      {"mono", fmtBody(kPcm, 1, 8000, 16), pcm16({100, -200, 300}), false},
      {"stereo_alike", fmtBody(kPcm, 2, 8000, 16), pcm16({100, 100, -200, -200}), false},
      {"stereo_apart_in_the_last_block", fmtBody(kPcm, 2, 8000, 16), pcm16({100, 100, -200, -201}), true},
      {"third_channel_apart", fmtBody(kFloat, 3, 8000, 32), floats({0.5f, 0.5f, 0.5f, 0.25f, 0.25f, -0.25f}), true},
      // The partial block at the end is dropped, and what it held with it.
      {"apart_only_in_a_partial_block", fmtBody(kFloat, 2, 8000, 32), floats({0.5f, 0.5f, 1.0f}), false},
      {"signed_zeros_alike", fmtBody(kFloat, 2, 8000, 32), floats({0.0f, -0.0f}), false},
  };
  for (const auto& c : cases) {
    // All cases share one test body, so the trace is what names the failing row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(riff({chunk("fmt ", c.fmt), chunk("data", c.data)})).channelsDiffer, c.differ);
  }
}

TEST(WavDecode, MixesManyChannelsInChannelOrder) {
  // 65535 channels of 8-bit samples, one block: the largest count the field can state.
  Bytes block(65535, 255);
  block[0] = 0;  // −1, then 65534 × 127/128
  const auto out = decode(riff({chunk("fmt ", fmtBody(kPcm, 65535, 8000, 8)), chunk("data", block)}));
  ASSERT_EQ(out.samples.size(), 1u);
  // Repeats the mix as a single-precision running sum that starts with channel 0, to have a value
  // that can be compared exactly.
  float sum = -1.0f;
  for (int c = 1; c < 65535; ++c) sum += 127.0f / 128.0f;
  // Float accumulation in channel order drifts from the exact sum; the double mean bounds the error.
  const double exact = (-1.0 + 65534 * (127.0 / 128.0)) / 65535;
  // The sum is multiplied by a rounded reciprocal. Dividing by 65535 instead could differ in the
  // last bit and fail this check.
  EXPECT_EQ(out.samples[0], sum * (1.0f / 65535.0f));
  EXPECT_NEAR(out.samples[0], exact, 1e-3);
}

// ---- chunk walk ---------------------------------------------------------------------------------

TEST(WavChunkWalk, HandlesOrderPaddingAndCuts) {
  // Reads as 0.5, -0.5, 0.25 in mono 16-bit. Nearly every case below expects just these values, so
  // samples taken from a wrong chunk or a shifted position show up.
  const Bytes data = pcm16({16384, -16384, 8192});
  struct Case {
    const char* name;
    Bytes file;
    std::vector<float> expected;
  };
  // A 3-byte body occupies 4 bytes; without the pad step the walk would read the next header one
  // byte early. Data stated as 1000 bytes is cut to the 7 present, and the odd byte is dropped as
  // a partial block. In last_fmt_counts the first fmt would also give three samples from these 6
  // bytes, as stereo 8-bit, so the values and not the count prove which fmt was used. Seven
  // trailing bytes are one short of a chunk header and end the walk without an error, even though
  // they start with "data".
  const Case cases[] = {
      {"data_before_fmt", riff({chunk("data", data), monoFmt()}), {0.5f, -0.5f, 0.25f}},
      {"pad_after_odd_body", riff({chunk("odd ", {1, 2, 3}), monoFmt(), chunk("data", data)}), {0.5f, -0.5f, 0.25f}},
      {"odd_fmt_body_padded",
       riff({chunk("fmt ", cat({fmtBody(kPcm, 1, 44100, 16), Bytes{7}})), chunk("data", data)}),
       {0.5f, -0.5f, 0.25f}},
      {"data_past_end", riff({monoFmt(), chunk("data", cat({data, Bytes{1}}), false, 1000)}), {0.5f, -0.5f, 0.25f}},
      {"last_data_counts", riff({monoFmt(), chunk("data", pcm16({1})), chunk("data", data)}), {0.5f, -0.5f, 0.25f}},
      {"last_fmt_counts",
       riff({chunk("fmt ", fmtBody(kPcm, 2, 44100, 8)), monoFmt(), chunk("data", data)}),
       {0.5f, -0.5f, 0.25f}},
      {"huge_trailing_chunk",
       riff({monoFmt(), chunk("data", data), chunk("LIST", {1, 2}, true, 0xFFFFFFFF)}),
       {0.5f, -0.5f, 0.25f}},
      {"case_sensitive_ids", riff({monoFmt(), chunk("data", data), chunk("DATA", pcm16({1}))}), {0.5f, -0.5f, 0.25f}},
      {"trailing_seven_bytes",
       cat({riff({monoFmt(), chunk("data", data)}), text("data\x02\0\0"s)}),
       {0.5f, -0.5f, 0.25f}},
      // The data stated as 0xFFFFFFFF (odd): its pad would lie 2^32 bytes on; the walk simply ends.
      {"odd_huge_data", riff({monoFmt(), chunk("data", data, false, 0xFFFFFFFF)}), {0.5f, -0.5f, 0.25f}},
      {"empty_data", riff({monoFmt(), chunk("data", {})}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.file).samples, c.expected);
  }
}

TEST(WavChunkWalk, IgnoresTheRiffSizeField) {
  Bytes file = riff({monoFmt(), chunk("data", pcm16({16384}))});
  // The sizes are one too small for any content, one covering just the WAVE id, and one far past
  // the end of the file. None may shorten or reject the data.
  for (std::uint32_t size : {0u, 4u, 0xFFFFFFFFu}) {
    // The size field is the four little-endian bytes right after "RIFF", at offsets 4 to 7.
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    EXPECT_EQ(decode(file).samples, std::vector<float>{0.5f}) << size;
  }
}

// ---- frame-size and shape hints -------------------------------------------------------------------

constexpr std::uint32_t kAbsent = 0;  // stands for "no value" in the table below; no valid hint is 0

struct HintCase {
  const char* name;
  std::vector<Bytes> chunks;  // placed before the data
  // Number of 16-bit mono samples in the data chunk. It matters for the wt3d rows, whose shape is
  // held against it.
  std::size_t samples;
  // The first is compared with frameSizeHint, the second with surgeFrameSize. They are kept apart
  // because a file can yield different values for the two.
  std::uint32_t hint, surge;
  std::uint32_t cols, rows, layers;
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

// The frame size is the run of digits directly after the first "<!>". A blank there gives no
// value, a letter ends the run, and zero or a number above 2^32 - 1 is refused. The body must be
// valid UTF-8 throughout: bad bytes after the number still discard it.
Bytes clm(const std::string& body) { return chunk("clm ", text(body)); }
// Frame sizes of zero or less are skipped, and a later srge chunk can then supply the value: -5,
// 600, 700 gives 600.
Bytes srge(std::int32_t frameSize) { return chunk("srge", srgeBody(frameSize)); }
// The arguments are version, frame size, columns, rows and layers, in the order they are stored.
// Any version but 0 is accepted.
Bytes wt3d(std::uint32_t v, std::uint32_t f, std::uint32_t c, std::uint32_t r, std::uint32_t l) {
  return chunk("wt3d", wt3dBody(v, f, c, r, l));
}

// The same shape is accepted for 8 samples in wt3d_any_version, so here the missing last byte is
// the sole reason for refusal.
Bytes shortWt3d() {
  Bytes body = wt3dBody(1, 2, 2, 1, 2);
  body.pop_back();
  return body;
}

class WavHints : public ::testing::TestWithParam<HintCase> {};

// Builds a file with the hint chunks between fmt and data. They are appended after riff() has run,
// so its size field does not count them, which the reader tolerates.
TEST_P(WavHints, FollowTheChunks) {
  const auto& c = GetParam();
  Bytes file = riff({monoFmt()});
  for (const auto& ch : c.chunks) file = cat({file, ch});
  // The samples come last, so a wt3d chunk is met before the data it has to be measured against.
  file = cat({file, chunk("data", Bytes(c.samples * 2))});
  const auto out = decode(file);
  // The wt3d rows depend on an exact sample count, so a wrong one would make the checks below
  // meaningless.
  ASSERT_EQ(out.samples.size(), c.samples);
  // Turns the table's 0 into an empty optional, so that a hint reported as 0 fails instead of
  // passing for a missing one.
  auto value = [](std::uint32_t v) { return v == kAbsent ? std::nullopt : std::optional<std::uint32_t>(v); };
  EXPECT_EQ(out.frameSizeHint, value(c.hint));
  EXPECT_EQ(out.surgeFrameSize, value(c.surge));
  EXPECT_EQ(out.gridCols, value(c.cols));
  EXPECT_EQ(out.gridRows, value(c.rows));
  EXPECT_EQ(out.gridLayers, value(c.layers));
}

// Starts with a blank, which ends the digit run of the number placed before it.
const std::string kTail = " 10000000 wavetable (Lumatrope)";

// The first usable clm or srge value becomes the frame-size hint, and an accepted wt3d overrides
// it: 256 · 4 · 4 · 1 = 4096 fits the 4096 samples, while with 4095 the clm value 1024 stands. The
// surge value comes from srge, or from a clm that says exactly 2048; a clm of 1024 or 256 leaves
// it empty. The first wt3d alone counts. In wt3d_first_refused it has 0 columns, and the second is
// not tried although 2 · 2 · 2 · 1 = 8 would fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavHints,
    ::testing::Values(
        HintCase{"none", {}, 8, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"clm_2048", {clm("<!>2048" + kTail)}, 8, 2048, 2048, kAbsent, kAbsent, kAbsent},
        HintCase{"clm_0256", {clm("<!>0256" + kTail)}, 8, 256, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"clm_text_before_mark", {clm("x y<!>512<!>1024")}, 8, 512, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"clm_run_ends_at_letter", {clm("<!>64x5")}, 8, 64, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"clm_blank_first", {clm("<!> 256")}, 8, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"clm_zeros", {clm("<!>0000" + kTail)}, 8, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"clm_u32_max", {clm("<!>4294967295")}, 8, 4294967295u, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"clm_too_large", {clm("<!>4294967296")}, 8, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"clm_no_mark", {clm("2048 wavetable")}, 8, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"clm_not_utf8",
                 {chunk("clm ", cat({text("<!>2048"), Bytes{0xC0, 0x80}}))},
                 8,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent},
        HintCase{"clm_surrogate",
                 {chunk("clm ", cat({text("<!>2048"), Bytes{0xED, 0xA0, 0x80}}))},
                 8,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent},
        HintCase{"clm_utf8_text",
                 {clm("\xC3\xA9\xE2\x80\x9C<!>1024\xF0\x9F\x8E\xB9")},
                 8,
                 1024,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent},
        HintCase{"clm_then_srge", {clm("<!>1024"), srge(2048)}, 8, 1024, 2048, kAbsent, kAbsent, kAbsent},
        HintCase{"srge_then_clm", {srge(2048), clm("<!>1024")}, 8, 2048, 2048, kAbsent, kAbsent, kAbsent},
        HintCase{"srge_minus_one", {srge(-1)}, 8, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"srge_zero_then_clm", {srge(0), clm("<!>2048")}, 8, 2048, 2048, kAbsent, kAbsent, kAbsent},
        HintCase{"srge_short", {chunk("srge", Bytes(7, 1))}, 8, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"srge_first_valid_counts", {srge(-5), srge(600), srge(700)}, 8, 600, 600, kAbsent, kAbsent, kAbsent},
        HintCase{"wt3d_accepted", {clm("<!>1024"), srge(512), wt3d(1, 256, 4, 4, 1)}, 4096, 256, 512, 4, 4, 1},
        HintCase{"wt3d_one_sample_short",
                 {clm("<!>1024"), wt3d(1, 256, 4, 4, 1)},
                 4095,
                 1024,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent},
        HintCase{"wt3d_any_version", {wt3d(7, 2, 2, 1, 2)}, 8, 2, kAbsent, 2, 1, 2},
        HintCase{"wt3d_version_0", {wt3d(0, 2, 2, 1, 2)}, 8, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"wt3d_short_body", {chunk("wt3d", shortWt3d())}, 8, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        HintCase{"wt3d_first_refused",
                 {wt3d(1, 2, 0, 2, 2), wt3d(1, 2, 2, 2, 1)},
                 8,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent},
        HintCase{"wt3d_second_ignored", {wt3d(1, 2, 4, 1, 1), wt3d(1, 4, 2, 1, 1)}, 8, 2, kAbsent, 4, 1, 1},
        // 2^12 · 2^20 · 2^16 · 2^16 = 2^64, which a wrapping product would take for 0 samples.
        HintCase{"wt3d_product_wraps",
                 {wt3d(1, 1u << 12, 1u << 20, 1u << 16, 1u << 16)},
                 0,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent},
        // (2^32 − 1)² wraps to 1 in 32 bits: only an unwrapped product refuses it over 1 sample.
        HintCase{"wt3d_square_wraps_in_32_bits",
                 {wt3d(1, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1)},
                 1,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- encoder ------------------------------------------------------------------------------------

TEST(WavEncode, GoldenBytesOfATaggedSixteenBitFile) {
  // One frame of two samples, so the tag chunks must both state a frame size of 2.
  const std::vector<float> table = {0.5f, -0.25f};
  // The RIFF size is 4 for "WAVE" plus each chunk with its 8-byte header: 4 + 24 + 46 + 16 + 12 =
  // 102. The order of the chunks is pinned too.
  const Bytes expected = cat({
      hex("52494646 66000000 57415645"),                                         // "RIFF", 102, "WAVE"
      hex("666d7420 10000000 0100 0100 44ac0000 88580100 0200 1000"),            // fmt: PCM, mono, 44100, 88200, 2, 16
      hex("636c6d20 26000000"), text("<!>0002 10000000 wavetable (Lumatrope)"),  // "clm ", 38
      hex("73726765 08000000 01000000 02000000"),                                // "srge", 8, version 1, frame size 2
      hex("64617461 04000000 0040 00e0"),  // "data", 4, 16384 (0.5 × 32768), −8192
  });
  EXPECT_EQ(encodeWav(table, 2, 44100, 16, true, 0, 0), expected);
}

TEST(WavEncode, GoldenBytesOfAPaddedTwentyFourBitFile) {
  const float x = 2.5f / 8388608.0f;
  // Confirms that the division was exact, so the sample really is a tie. Rounding ties to even
  // would store 2 instead of 3.
  ASSERT_EQ(x * 8388608.0f, 2.5f);  // a half exactly: rounds away from zero to 3
  const std::vector<float> table = {1.0f, -1.0f, x};
  // The pad byte counts in the RIFF size but not in the data chunk's own size: 4 + 24 + 8 + 9 + 1
  // = 46, while the chunk says 9.
  const Bytes expected =
      hex("52494646 2e000000 57415645"                               // "RIFF", 46 (pad byte included), "WAVE"
          "666d7420 10000000 0100 0100 80bb0000 80320200 0300 1800"  // fmt: PCM, mono, 48000, 144000, 3, 24
          "64617461 09000000 ffff7f 000080 030000 00");              // "data", 9, 8388607, −8388608, 3, pad
  EXPECT_EQ(encodeWav(table, 3, 48000, 24, false, 0, 0), expected);
}

TEST(WavEncode, GoldenBytesOfAFloatFileWithAShape) {
  const std::vector<float> table = {1.5f, -2.0f, kNaN, 0.25f};
  // The columns are derived, not passed in: 4 frames over 2 rows × 1 layer gives 2. The shape is
  // written although tagging is off, so the two options are independent.
  const Bytes expected = cat({
      hex("52494646 58000000 57415645"),                               // "RIFF", 88, "WAVE"
      hex("666d7420 10000000 0300 0100 112b0000 44ac0000 0400 2000"),  // fmt: float, mono, 11025, 44100, 4, 32
      hex("77743364 1c000000 01000000 01000000 02000000 02000000 01000000 00000000 00000000"),  // wt3d 1,1,2,2,1
      hex("64617461 10000000 0000803f 000080bf"), f32(kNaN), hex("0000803e"),  // clamped 1, −1, NaN kept, 0.25
  });
  EXPECT_EQ(encodeWav(table, 1, 11025, 32, false, 2, 1), expected);
}

TEST(WavEncode, ClampsRoundsAndZeroesNaN) {
  struct Case {
    float x;
    std::uint8_t depth;
    std::int32_t stored;
  };
  const float half16 = 0.5f / 32768.0f, twoHalf16 = 2.5f / 32768.0f, twoHalf24 = 2.5f / 8388608.0f;
  // Full scale is asymmetric: 1.0 × 32768 = 32768 does not fit and is stored as 32767, while -1.0
  // fits as -32768. The halves pin rounding away from zero on both sides; ties to even would turn
  // 0.5 into 0 and 2.5 into 2. NaN has no integer form and becomes 0.
  const Case cases[] = {
      {1.5f, 16, 32767},
      {-1.5f, 16, -32768},
      {kNaN, 16, 0},
      {half16, 16, 1},
      {-half16, 16, -1},
      {twoHalf16, 16, 3},
      {-twoHalf16, 16, -3},
      {-1.0f, 16, -32768},
      {std::numeric_limits<float>::infinity(), 16, 32767},
      {1.0f, 16, 32767},
      {-std::numeric_limits<float>::infinity(), 16, -32768},
      {1.5f, 24, 8388607},
      {-1.5f, 24, -8388608},
      {kNaN, 24, 0},
      {1.0f, 24, 8388607},
      {-1.0f, 24, -8388608},
      {-twoHalf24, 24, -3},
      {0.5f, 24, 4194304},
  };
  for (const auto& c : cases) {
    const auto file = encodeWav(std::vector<float>{c.x}, 1, 44100, c.depth, false, 0, 0);
    const std::size_t bytes = c.depth / 8;
    // Without tags or shape the header is 12 bytes of RIFF, 24 of fmt and 8 of data header, 44 in
    // all. A 24-bit sample takes 3 bytes and so gets a pad byte.
    ASSERT_EQ(file.size(), 44 + bytes + bytes % 2);
    std::int32_t v = 0;
    // Gathers the little-endian bytes from the first data position, lowest byte first.
    for (std::size_t i = 0; i < bytes; ++i) v |= file[44 + i] << (8 * i);
    // Moves the sample's top bit up to bit 31, then shifts back arithmetically. For 16 bits,
    // 0x8000 becomes 0x80000000 and then -32768.
    v = (v << (32 - 8 * bytes)) >> (32 - 8 * bytes);  // sign-extend
    // The braces widen the depth to int, because a uint8_t would be streamed as a character.
    EXPECT_EQ(v, c.stored) << "x=" << c.x << " depth=" << int{c.depth};
  }
}

// Unlike the integer depths, 32-bit output keeps a NaN, while infinities and values beyond ±1 are
// still clamped.
TEST(WavEncode, ClampsFloatsButKeepsNaN) {
  const std::vector<float> table = {1.5f, -std::numeric_limits<float>::infinity(), kNaN, -0.75f};
  const auto out = decodeWav(encodeWav(table, 4, 44100, 32, false, 0, 0)).samples;
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_TRUE(std::isnan(out[2]));
  EXPECT_EQ(out[3], -0.75f);
}

struct EncodeErrorCase {
  const char* name;
  std::size_t samples;
  std::uint32_t frameSize;
  // Wider than any real depth, so that values such as 272 reach the encoder without being cut down
  // by the table itself.
  std::uint32_t depth;
  std::uint32_t rows, layers;
  std::string message;
};

void PrintTo(const EncodeErrorCase& c, std::ostream* os) { *os << c.name; }

class WavEncodeError : public ::testing::TestWithParam<EncodeErrorCase> {};

TEST_P(WavEncodeError, FailsWithItsMessage) {
  const auto& c = GetParam();
  const std::vector<float> table(c.samples, 0.25f);
  expectMorvaneError([&] { encodeWav(table, c.frameSize, 44100, c.depth, true, c.rows, c.layers); },
                     ErrorKind::InvalidArgument, c.message);
}

// The rows with several faults fix the order of the checks: frame size, whole frames, shape, then
// depth. In frame_size_0, the depth of 8 and the 3 rows would also be refused, yet the frame size
// is reported, and a frame size of 0 fails even for an empty table. In depth_8, rows of 0 mean
// that no shape is asked for, so the 5 layers raise no error. 0x10000010 has 16 in its low 16 bits
// and would pass if the depth were narrowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavEncodeError,
    ::testing::Values(EncodeErrorCase{"frame_size_0", 4, 0, 8, 3, 1, "invalid argument: frame size must be > 0"},
                      EncodeErrorCase{"frame_size_0_empty", 0, 0, 16, 0, 0, "invalid argument: frame size must be > 0"},
                      EncodeErrorCase{"not_whole", 5, 2, 8, 3, 1,
                                      "invalid argument: 5 samples is not a whole number of 2-sample frames"},
                      EncodeErrorCase{"shape", 64 * 4, 4, 8, 3, 1,
                                      "invalid argument: 64 frames don't fill 3 rows x 1 layers"},
                      // rows × layers = 2^32: a 32-bit product would be 0 and divide by zero.
                      EncodeErrorCase{"shape_product_beyond_32_bits", 2, 2, 16, 65536, 65536,
                                      "invalid argument: 1 frames don't fill 65536 rows x 65536 layers"},
                      EncodeErrorCase{"depth_8", 4, 2, 8, 0, 5, "invalid argument: unsupported bit depth 8"},
                      EncodeErrorCase{"depth_0", 4, 2, 0, 0, 0, "invalid argument: unsupported bit depth 0"},
                      EncodeErrorCase{"depth_255", 4, 2, 255, 1, 2, "invalid argument: unsupported bit depth 255"},
                      // 272 is 16 in its low byte: the depth must not be narrowed on the way in.
                      EncodeErrorCase{"depth_272", 4, 2, 272, 0, 0, "invalid argument: unsupported bit depth 272"},
                      EncodeErrorCase{"depth_wider_than_16_bits", 4, 2, 0x10000010u, 0, 0,
                                      "invalid argument: unsupported bit depth 268435472"}),
    [](const auto& info) { return std::string(info.param.name); });

// Searches the raw bytes and does not walk the chunks, so sample data that spelled the id would
// match as well. The callers use tables of zeros, which cannot.
bool contains(const Bytes& file, const std::string& id) {
  return std::search(file.begin(), file.end(), id.begin(), id.end()) != file.end();
}

TEST(WavEncode, WritesTheTagChunksOnlyWhereTheyFit) {
  // The number in the clm text has four digits, so 10000 does not fit and that chunk is left out.
  // The srge chunk stores an integer and still carries the size, which is where the hint below
  // comes from.
  const auto big = encodeWav(std::vector<float>(10000), 10000, 44100, 16, true, 0, 0);
  EXPECT_FALSE(contains(big, "clm "));
  EXPECT_TRUE(contains(big, "srge"));
  EXPECT_EQ(decodeWav(big).frameSizeHint, 10000u);

  const auto small = encodeWav(std::vector<float>(64), 64, 44100, 16, true, 0, 0);
  // Smaller sizes are padded with zeros to four digits.
  EXPECT_TRUE(contains(small, "<!>0064 10000000 wavetable (Lumatrope)"));

  const auto untagged = encodeWav(std::vector<float>(64), 64, 44100, 16, false, 0, 0);
  EXPECT_FALSE(contains(untagged, "clm ") || contains(untagged, "srge"));
  // The bare 44-byte header plus 64 samples of 2 bytes shows that nothing else was written.
  EXPECT_EQ(untagged.size(), 44u + 128u);
}

// The writer sizes its buffer once for the whole file, header chunks and pad byte included, so that
// a large table is never copied into a grown buffer twice its size.
TEST(WavEncode, SizesItsBufferForTheWholeFile) {
  struct Case {
    std::uint32_t frameSize, frames;
    std::uint8_t depth;
    bool tag;
    std::uint32_t rows, layers;
  };
  // Covers each part that changes the total: with and without tags, with and without a shape, a
  // size too large for the clm text, and odd data bodies of 27 and 15 bytes that need a pad.
  const Case cases[] = {
      {64, 4, 16, false, 0, 0}, {64, 4, 32, true, 0, 0},    {64, 4, 32, true, 2, 2},
      {3, 3, 24, true, 3, 1},   {10000, 1, 16, true, 1, 1}, {5, 1, 24, false, 1, 1},
  };
  for (const auto& c : cases) {
    const auto file = encodeWav(std::vector<float>(c.frameSize * c.frames, 0.5f), c.frameSize, 44100, c.depth, c.tag,
                                c.rows, c.layers);
    // A reservation that is too small normally makes the vector grow past its size, and one that
    // is too large leaves room unused, so equality catches both.
    EXPECT_EQ(file.capacity(), file.size())
        << c.frameSize << " " << int{c.depth} << " tag " << c.tag << " " << c.rows << "x" << c.layers;
  }
}

TEST(WavEncode, WritesAShapeOnlyWithRowsAndLayers) {
  const std::vector<float> table(6 * 4, 0.0f);
  // With either number at 0 there is no shape: the chunk is left out and no error is raised, even
  // where the other number would not divide the 6 frames.
  for (auto [rows, layers] : {std::pair{0u, 5u}, std::pair{3u, 0u}, std::pair{0u, 0u}}) {
    const auto file = encodeWav(table, 4, 44100, 16, false, rows, layers);
    EXPECT_FALSE(contains(file, "wt3d")) << rows << "x" << layers;
  }
  const auto out = decodeWav(encodeWav(table, 4, 44100, 16, false, 3, 2));
  // Six frames over 3 rows × 2 layers leave one column.
  EXPECT_EQ(out.gridCols, 1u);
  EXPECT_EQ(out.gridRows, 3u);
  EXPECT_EQ(out.gridLayers, 2u);
}

TEST(WavEncode, EmptyTableHasAnEmptyDataBodyAndZeroColumns) {
  const auto file = encodeWav({}, 256, 44100, 24, true, 2, 2);
  // Only the end of the file is compared, so this test does not depend on the tag chunks before
  // it. The zero columns come from 0 frames over 2 × 2.
  const Bytes tail =
      hex("77743364 1c000000 01000000 00010000 00000000 02000000 02000000 00000000 00000000"  // wt3d: 0 columns
          "64617461 00000000");
  // Guards the iterator arithmetic below, which would step before the start of a shorter file.
  ASSERT_GE(file.size(), tail.size());
  EXPECT_EQ(Bytes(file.end() - static_cast<std::ptrdiff_t>(tail.size()), file.end()), tail);
  const auto out = decodeWav(file);
  EXPECT_TRUE(out.samples.empty());
  EXPECT_FALSE(out.gridCols.has_value());  // a shape of 0 columns is refused on reading
  // The refused shape does not take the tag chunks with it; the frame size still comes from them.
  EXPECT_EQ(out.frameSizeHint, 256u);
}

// ---- round trips --------------------------------------------------------------------------------

class WavRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(WavRoundTrip, ReadsBackWhatWasWritten) {
  const auto depth = static_cast<std::uint8_t>(GetParam());
  // Fixed per depth, so that a failure can be repeated, and printed with each failing sample.
  const std::uint32_t seed = 1234u + depth;
  std::mt19937 rng(seed);
  // The range goes beyond ±1 so that some of the samples have to be clamped.
  std::uniform_real_distribution<float> dist(-1.2f, 1.2f);
  constexpr std::uint32_t kFrameSize = 64, kFrames = 6;
  std::vector<float> table(kFrameSize * kFrames);
  for (auto& x : table) x = dist(rng);
  // Sets the ends of the range and zero by hand, since random draws would hardly hit them exactly.
  table[3] = 1.0f;
  table[4] = -1.0f;
  table[5] = 0.0f;

  const auto out = decodeWav(encodeWav(table, kFrameSize, 48000, depth, true, 3, 1));
  ASSERT_EQ(out.samples.size(), table.size());
  EXPECT_EQ(out.sampleRate, 48000u);
  EXPECT_EQ(out.channels, 1u);
  EXPECT_EQ(out.bitsPerSample, depth);
  EXPECT_EQ(out.frameSizeHint, kFrameSize);
  EXPECT_EQ(out.surgeFrameSize, kFrameSize);
  // Six frames over 3 rows × 1 layer; 64 · 2 · 3 · 1 equals the 384 samples, so the shape is
  // accepted on reading.
  EXPECT_EQ(out.gridCols, 2u);
  EXPECT_EQ(out.gridRows, 3u);
  EXPECT_EQ(out.gridLayers, 1u);

  // PCM reads back an integer k over the full scale, with k the full scale times the clamped sample to
  // within half a step; the product is exact, and only +1.0 is clamped a further step down.
  const double scale = depth == 16 ? 32768.0 : 8388608.0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const double clamped = std::clamp(static_cast<double>(table[i]), -1.0, 1.0);
    // At 32 bits the samples are stored as floats, so clamping is the sole change and the result
    // must match exactly.
    if (depth == 32) {
      ASSERT_EQ(out.samples[i], static_cast<float>(clamped)) << "i=" << i << " seed=" << seed;
      continue;
    }
    const double k = static_cast<double>(out.samples[i]) * scale;
    ASSERT_EQ(k, std::round(k)) << "i=" << i << " seed=" << seed;
    // Every sample at or above 1.0 clamps to 1.0, which would be 32768 at 16 bits but is stored as
    // 32767; that is the full step allowed here. The others may be off by rounding alone.
    ASSERT_LE(std::abs(k - clamped * scale), clamped == 1.0 ? 1.0 : 0.5) << "i=" << i << " seed=" << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, WavRoundTrip, ::testing::Values(16, 24, 32));

// Writing what the reader gave must give back the same integers, or each export of an unchanged bank
// drifts by a step.
TEST(WavRoundTrip, EverySixteenBitValueSurvivesAReadAndWrite) {
  std::vector<std::int32_t> values(65536);
  // Maps index 0 to -32768 and index 65535 to 32767, so the whole range is covered once.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int32_t>(i) - 32768;
  Bytes data;
  for (std::int32_t v : values) {
    data.push_back(static_cast<std::uint8_t>(v));
    data.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  // Each value k is read as k / 32768, which a float holds exactly, so scaling it back gives k
  // again with nothing to round.
  const auto read = decodeWav(riff({chunk("fmt ", fmtBody(kPcm, 1, 44100, 16)), chunk("data", data)})).samples;
  ASSERT_EQ(read.size(), values.size());
  // A frame size of 1 makes any sample count a whole number of frames.
  const auto again = encodeWav(read, 1, 44100, 16, false, 0, 0);
  // The data has an even length, 131072 bytes, so no pad byte follows it.
  ASSERT_EQ(again.size(), 44 + data.size());
  EXPECT_EQ(Bytes(again.begin() + 44, again.end()), data);
}

// A float has 24 significant bits, enough for every 24-bit sample, so reading and writing back can
// be exact at this depth too.
TEST(WavRoundTrip, TwentyFourBitValuesSurviveAReadAndWrite) {
  const std::uint32_t seed = 2024;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::int32_t> dist(-8388608, 8388607);
  // Both ends of the range, the values around zero and some near half scale are always tested; the
  // random ones below fill in between, as trying all 2^24 would be slow.
  std::vector<std::int32_t> values = {-8388608, -8388607, -4194305, -1, 0, 1, 4194303, 8388606, 8388607};
  for (int i = 0; i < 4096; ++i) values.push_back(dist(rng));
  Bytes data;
  for (std::int32_t v : values)
    for (int b = 0; b < 3; ++b) data.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  const auto read = decodeWav(riff({chunk("fmt ", fmtBody(kPcm, 1, 44100, 24)), chunk("data", data)})).samples;
  ASSERT_EQ(read.size(), values.size());
  const auto again = encodeWav(read, 1, 44100, 24, false, 0, 0);
  // There are 9 + 4096 = 4105 values of 3 bytes, an odd 12315, so the writer adds a pad byte.
  ASSERT_EQ(again.size(), 44 + data.size() + data.size() % 2);
  // Stops at the end of the data body to leave that pad byte out of the comparison.
  EXPECT_EQ(Bytes(again.begin() + 44, again.begin() + 44 + static_cast<std::ptrdiff_t>(data.size())), data)
      << "seed=" << seed;
}

}  // namespace
}  // namespace morvane
