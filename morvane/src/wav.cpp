// The WAV wavetable codec: a bounded chunk walk that mixes any sample format down to mono floats,
// and a writer of mono PCM or float files with the frame-size and shape chunks.
#include "morvane/wav.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codec_io.h"
#include "frames.h"
#include "morvane/error.h"

namespace morvane {
namespace {

using detail::readI32;
using detail::readU16;
using detail::readU32;

constexpr std::uint16_t kTagPcm = 1, kTagFloat = 3, kTagExtensible = 0xFFFE;

struct Format {
  bool isFloat = false;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t bitsPerSample = 0;
};

struct Shape {
  std::uint32_t frameSize, cols, rows, layers;
};

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

Format readFormat(std::span<const std::uint8_t> body) {
  if (body.size() < 16) throw MorvaneError::invalidFormat("fmt chunk too short");
  std::uint16_t tag = readU16(body, 0);
  if (tag == kTagExtensible && body.size() >= 26) tag = readU16(body, 24);
  if (tag != kTagPcm && tag != kTagFloat) throw MorvaneError::unsupported("WAV format tag " + hex(tag));
  Format f;
  f.isFloat = tag == kTagFloat;
  f.channels = readU16(body, 2);
  if (f.channels == 0) throw MorvaneError::invalidFormat("zero channels");
  f.sampleRate = readU32(body, 4);
  f.bitsPerSample = readU16(body, 14);
  return f;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

// The number in the digits right after the first "<!>"; absent when there is none, it is 0 or it
// does not fit 32 bits.
std::optional<std::uint32_t> clmValue(std::span<const std::uint8_t> body) {
  if (!isUtf8(body)) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  const std::size_t mark = text.find("<!>");
  if (mark == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (std::size_t i = mark + 3; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  if (digits == 0 || value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> srgeValue(std::span<const std::uint8_t> body) {
  if (body.size() < 8) return std::nullopt;
  const std::int32_t frameSize = readI32(body, 4);
  if (frameSize <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(frameSize);
}

std::optional<Shape> wt3dShape(std::span<const std::uint8_t> body) {
  if (body.size() < 28) return std::nullopt;
  const Shape s{readU32(body, 4), readU32(body, 8), readU32(body, 12), readU32(body, 16)};
  if (readU32(body, 0) == 0 || s.frameSize == 0 || s.cols == 0 || s.rows == 0 || s.layers == 0) return std::nullopt;
  return s;
}

// frameSize × cols × rows × layers == count, without the product wrapping.
bool shapeFits(const Shape& s, std::uint64_t count) {
  std::uint64_t product = s.frameSize;
  for (std::uint64_t factor : {s.cols, s.rows, s.layers}) {
    if (product > count / factor) return false;
    product *= factor;
  }
  return product == count;
}

// What the data mixes down to, and whether the mix lost anything: some block whose channels differ.
struct Mixed {
  std::vector<float> samples;
  bool channelsDiffer = false;
};

// One pass over the data: block i becomes the single-precision sum of its channels, in channel
// order, times the single-precision reciprocal of the channel count.
template <std::size_t kBytes, class Convert>
Mixed mixDown(std::span<const std::uint8_t> data, std::uint16_t channels, Convert convert) {
  const std::size_t block = std::size_t{channels} * kBytes;
  const std::size_t count = data.size() / block;
  const float scale = 1.0f / static_cast<float>(channels);
  Mixed mixed;
  std::vector<float>& out = mixed.samples;
  out.resize(count);
  const std::uint8_t* p = data.data();
  if (channels == 1) {
    // The same sum and scale, in a loop the compiler can vectorise: 0 + x keeps −0 reading as +0.
    for (std::size_t i = 0; i < count; ++i, p += kBytes) out[i] = (0.0f + convert(p)) * scale;
    return mixed;
  }
  bool differ = false;
  for (std::size_t i = 0; i < count; ++i) {
    const float first = convert(p);
    float sum = 0.0f + first;
    p += kBytes;
    for (std::uint16_t c = 1; c < channels; ++c, p += kBytes) {
      const float v = convert(p);
      differ = differ || v != first;
      sum += v;
    }
    out[i] = sum * scale;
  }
  mixed.channelsDiffer = differ;
  return mixed;
}

Mixed convertSamples(std::span<const std::uint8_t> data, const Format& f) {
  const std::uint16_t ch = f.channels;
  if (f.isFloat) {
    switch (f.bitsPerSample) {
      case 32:
        return mixDown<4>(data, ch, [](const std::uint8_t* p) {
          float v;
          std::memcpy(&v, p, 4);  // hosts here are little-endian, as the file is
          return v;
        });
      case 64:
        return mixDown<8>(data, ch, [](const std::uint8_t* p) {
          double v;
          std::memcpy(&v, p, 8);
          return static_cast<float>(v);
        });
    }
    throw MorvaneError::unsupported(std::to_string(f.bitsPerSample) + "-bit float");
  }
  switch (f.bitsPerSample) {
    case 8:
      return mixDown<1>(data, ch, [](const std::uint8_t* p) { return static_cast<float>(int{p[0]} - 128) / 128.0f; });
    case 16:
      return mixDown<2>(data, ch, [](const std::uint8_t* p) {
        return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
      });
    case 24:
      return mixDown<3>(data, ch, [](const std::uint8_t* p) {
        // Sign-extend by placing the three bytes at the top of a 32-bit word and shifting back down.
        const std::uint32_t top =
            (std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 24);
        return static_cast<float>(static_cast<std::int32_t>(top) >> 8) / 8388608.0f;
      });
    case 32:
      return mixDown<4>(data, ch, [](const std::uint8_t* p) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(v) / 2147483648.0f;
      });
  }
  throw MorvaneError::unsupported(std::to_string(f.bitsPerSample) + "-bit PCM");
}

}  // namespace

DecodedAudio decodeWav(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || !detail::hasTag(bytes, 0, "RIFF") || !detail::hasTag(bytes, 8, "WAVE"))
    throw MorvaneError::invalidFormat("not a RIFF/WAVE file");

  std::optional<Format> format;
  std::optional<std::span<const std::uint8_t>> data;
  std::optional<std::uint32_t> firstClm, firstSrge, firstHint;
  std::optional<Shape> shape;
  bool seenWt3d = false;

  // Positions are 64-bit so that a stated size near 2^32 cannot wrap the walk back into the file.
  const std::uint64_t end = bytes.size();
  std::uint64_t pos = 12;
  while (end - pos >= 8) {
    const std::uint32_t size = readU32(bytes, pos + 4);
    const std::uint64_t start = pos + 8;
    const std::uint64_t cut = std::min<std::uint64_t>(size, end - start);
    const auto body = bytes.subspan(start, cut);
    if (detail::hasTag(bytes, pos, "fmt ")) {
      format = readFormat(body);
    } else if (detail::hasTag(bytes, pos, "data")) {
      data = body;
    } else if (detail::hasTag(bytes, pos, "clm ")) {
      if (const auto v = clmValue(body)) {
        if (!firstClm) firstClm = v;
        if (!firstHint) firstHint = v;
      }
    } else if (detail::hasTag(bytes, pos, "srge")) {
      if (const auto v = srgeValue(body)) {
        if (!firstSrge) firstSrge = v;
        if (!firstHint) firstHint = v;
      }
    } else if (detail::hasTag(bytes, pos, "wt3d")) {
      if (!seenWt3d) shape = wt3dShape(body);
      seenWt3d = true;
    }
    const std::uint64_t next = start + size + (size & 1u);
    if (next > end) break;
    pos = next;
  }

  if (!format) throw MorvaneError::invalidFormat("missing fmt chunk");
  if (!data) throw MorvaneError::invalidFormat("missing data chunk");

  DecodedAudio out;
  Mixed mixed = convertSamples(*data, *format);
  out.samples = std::move(mixed.samples);
  out.channelsDiffer = mixed.channelsDiffer;
  out.sampleRate = format->sampleRate;
  out.channels = format->channels;
  out.bitsPerSample = format->bitsPerSample;
  if (shape && shapeFits(*shape, out.samples.size())) {
    out.gridCols = shape->cols;
    out.gridRows = shape->rows;
    out.gridLayers = shape->layers;
    out.frameSizeHint = shape->frameSize;
  } else {
    out.frameSizeHint = firstHint;
  }
  if (firstSrge) {
    out.surgeFrameSize = firstSrge;
  } else if (firstClm == 2048u) {
    out.surgeFrameSize = 2048u;
  }
  return out;
}

std::vector<std::uint8_t> encodeWav(std::span<const float> samples, std::uint32_t frameSize, std::uint32_t sampleRate,
                                    std::uint32_t bitDepth, bool tag, std::uint32_t rows, std::uint32_t layers) {
  const std::size_t frames = detail::frames_from_flat(frameSize, samples).count();
  const bool shaped = rows != 0 && layers != 0;
  std::uint64_t cols = 0;
  if (shaped) {
    const std::uint64_t slice = std::uint64_t{rows} * layers;
    if (frames % slice != 0)
      throw MorvaneError::invalidArgument(std::to_string(frames) + " frames don't fill " + std::to_string(rows) +
                                          " rows x " + std::to_string(layers) + " layers");
    cols = frames / slice;
  }
  if (bitDepth != 16 && bitDepth != 24 && bitDepth != 32)
    throw MorvaneError::invalidArgument("unsupported bit depth " + std::to_string(bitDepth));
  const std::uint32_t bytesPerSample = bitDepth / 8u;
  const std::uint64_t dataSize = std::uint64_t{samples.size()} * bytesPerSample;

  using detail::putTag;
  using detail::putU16;
  using detail::putU32;
  // The whole file is measured first: the program's own tagged and shaped form has 142 bytes of
  // header, so a fixed allowance of 128 would regrow (and, in the module, double) the buffer.
  const bool clm = tag && frameSize <= 9999;
  const std::uint64_t headerSize = 44 + (clm ? 46 : 0) + (tag ? 16 : 0) + (shaped ? 36 : 0);
  // Every size field of a RIFF file is 32-bit, the outer one counting all but its first 8 bytes;
  // a table beyond that cannot be written truthfully.
  if (headerSize - 8 + dataSize + (dataSize & 1u) > std::numeric_limits<std::uint32_t>::max())
    throw MorvaneError::invalidArgument(std::to_string(samples.size()) + " samples are too many for a WAV file");
  std::vector<std::uint8_t> out;
  out.reserve(headerSize + dataSize + (dataSize & 1u));
  putTag(out, "RIFF");
  putU32(out, 0);
  putTag(out, "WAVE");

  putTag(out, "fmt ");
  putU32(out, 16);
  putU16(out, bitDepth == 32 ? kTagFloat : kTagPcm);
  putU16(out, 1);
  putU32(out, sampleRate);
  putU32(out, sampleRate * bytesPerSample);  // informational only; wraps for absurd rates
  putU16(out, static_cast<std::uint16_t>(bytesPerSample));
  putU16(out, static_cast<std::uint16_t>(bytesPerSample * 8));

  if (clm) {
    char text[40];
    std::snprintf(text, sizeof text, "<!>%04u 10000000 wavetable (Lumatrope)", frameSize);
    putTag(out, "clm ");
    putU32(out, 38);
    out.insert(out.end(), text, text + 38);
  }
  if (tag) {
    putTag(out, "srge");
    putU32(out, 8);
    putU32(out, 1);
    putU32(out, frameSize);
  }
  if (shaped) {
    putTag(out, "wt3d");
    putU32(out, 28);
    for (std::uint64_t v : {std::uint64_t{1}, std::uint64_t{frameSize}, cols, std::uint64_t{rows},
                            std::uint64_t{layers}, std::uint64_t{0}, std::uint64_t{0}})
      putU32(out, static_cast<std::uint32_t>(v));
  }

  putTag(out, "data");
  putU32(out, static_cast<std::uint32_t>(dataSize));
  const std::size_t at = out.size();
  out.resize(at + dataSize);
  std::uint8_t* p = out.data() + at;
  switch (bitDepth) {
    case 16:
      for (float x : samples) {
        const auto v = static_cast<std::uint16_t>(detail::quantize(x, 32768.0f));
        *p++ = static_cast<std::uint8_t>(v);
        *p++ = static_cast<std::uint8_t>(v >> 8);
      }
      break;
    case 24:
      for (float x : samples) {
        const auto v = static_cast<std::uint32_t>(detail::quantize(x, 8388608.0f));
        *p++ = static_cast<std::uint8_t>(v);
        *p++ = static_cast<std::uint8_t>(v >> 8);
        *p++ = static_cast<std::uint8_t>(v >> 16);
      }
      break;
    default:
      for (float x : samples) {
        const float clamped = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);  // NaN passes through
        std::memcpy(p, &clamped, 4);
        p += 4;
      }
      break;
  }
  if (dataSize & 1u) out.push_back(0);

  const auto riffSize = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
  return out;
}

}  // namespace morvane
