// The Surge ".wt" codec: a 12-byte header, then frame after frame of floats or 16-bit integers.
#include "morvane/surge.h"

#include <string>

#include "codec_io.h"
#include "frames.h"
#include "morvane/error.h"

namespace morvane {
namespace {

// Decoding validates the header and body length before allocating, then turns either sample form
// into mono floats. Encoding splits a flat table into whole frames and writes the same layout
// back. Both sides share these flag bits, so changing one changes what is read and what is
// written.
constexpr std::uint16_t kFlagSample = 1, kFlagInt16 = 4, kFlagFullScale32768 = 8;
constexpr std::size_t kHeader = 12;
constexpr std::size_t kMaxFrames = 65535;

}  // namespace

DecodedAudio decodeSurge(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeader || !detail::hasTag(bytes, 0, "vawt"))
    throw MorvaneError::invalidFormat("not a Surge .wt file");
  const std::uint32_t frameSize = detail::readU32(bytes, 4);
  const std::uint16_t frameCount = detail::readU16(bytes, 8);
  const std::uint16_t flags = detail::readU16(bytes, 10);
  if (flags & kFlagSample) throw MorvaneError::unsupported("Surge .wt sample (not a wavetable)");
  const bool int16 = (flags & kFlagInt16) != 0;
  // At most 2^32 × 2^16 samples of 4 bytes: the 64-bit product cannot wrap.
  const std::uint64_t count = std::uint64_t{frameSize} * frameCount;
  const std::uint64_t need = count * (int16 ? 2u : 4u);
  // The header check above keeps this subtraction from wrapping. Three 2048-sample frames need
  // 12288 bytes as integers or 24576 as floats; bytes beyond that are ignored.
  if (bytes.size() - kHeader < need) throw MorvaneError::invalidFormat("Surge .wt data is truncated");
  // A zero frame size makes the needed length 0 and so passes the check above.
  if (frameSize == 0) throw MorvaneError::invalidArgument("frame size must be > 0");

  DecodedAudio out;
  out.samples.resize(count);
  const auto body = bytes.subspan(kHeader);
  if (int16) {
    // Integer 16384 decodes to 0.5 with the full-scale flag and to 1.0 without it, where values
    // can reach −2.
    const float scale = (flags & kFlagFullScale32768) ? 32768.0f : 16384.0f;
    for (std::size_t i = 0; i < count; ++i)
      out.samples[i] = static_cast<float>(static_cast<std::int16_t>(detail::readU16(body, 2 * i))) / scale;
  } else {
    for (std::size_t i = 0; i < count; ++i) out.samples[i] = detail::readF32(body, 4 * i);
  }
  // The header fields read here give no rate, so it is fixed.
  out.sampleRate = 44100;
  out.channels = 1;
  out.bitsPerSample = 32;
  out.frameSizeHint = frameSize;
  out.surgeFrameSize = frameSize;
  return out;
}

std::vector<std::uint8_t> encodeSurge(std::span<const float> samples, std::uint32_t frameSize, bool sixteenBit) {
  const std::size_t frames = detail::frames_from_flat(frameSize, samples).count();
  // The count field has 16 bits: 65536 frames would be stored as 0.
  if (frames > kMaxFrames) throw MorvaneError::invalidArgument("Surge .wt holds at most 65535 frames");

  std::vector<std::uint8_t> out;
  out.reserve(kHeader + samples.size() * (sixteenBit ? 2 : 4));
  detail::putTag(out, "vawt");
  detail::putU32(out, frameSize);
  detail::putU16(out, static_cast<std::uint16_t>(frames));
  // Integer output sets both flags so that decodeSurge divides by the 32768 passed to quantize
  // below.
  detail::putU16(out, static_cast<std::uint16_t>(sixteenBit ? kFlagInt16 | kFlagFullScale32768 : 0));
  if (sixteenBit) {
    for (float x : samples) detail::putU16(out, static_cast<std::uint16_t>(detail::quantize(x, 32768.0f)));
  } else {
    // Unlike the float WAV form, a float ".wt" keeps values beyond ±1.
    for (float x : samples) detail::putF32(out, x);
  }
  return out;
}

}  // namespace morvane
