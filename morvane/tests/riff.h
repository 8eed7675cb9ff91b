// Builders of small RIFF/WAVE and ".wt" byte fixtures, written independently of the codecs.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace morvane::testing {

using Bytes = std::vector<std::uint8_t>;

inline void le(Bytes& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes u16(std::uint16_t v) {
  Bytes b;
  le(b, v, 2);
  return b;
}
inline Bytes u32(std::uint32_t v) {
  Bytes b;
  le(b, v, 4);
  return b;
}
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes f32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return u32(bits);
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One chunk: id, body size (the real size unless `statedSize` overrides it), body, and the pad byte
// after an odd body unless `pad` is false.
inline Bytes chunk(const std::string& id, const Bytes& body, bool pad = true, std::int64_t statedSize = -1) {
  Bytes out = text(id);
  le(out, statedSize < 0 ? body.size() : static_cast<std::uint64_t>(statedSize), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (pad && body.size() % 2 == 1) out.push_back(0);
  return out;
}

// "RIFF", a size field, "WAVE", then the chunks as given.
inline Bytes riff(std::initializer_list<Bytes> chunks) {
  Bytes inner = cat(chunks);
  Bytes out = text("RIFF");
  le(out, inner.size() + 4, 4);
  Bytes wave = text("WAVE");
  out.insert(out.end(), wave.begin(), wave.end());
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

// A 16-byte "fmt " body; block align and byte rate are computed honestly though no reader needs them.
inline Bytes fmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  const std::uint32_t align = channels * (bits / 8u);
  return cat(
      {u16(tag), u16(channels), u32(rate), u32(rate * align), u16(static_cast<std::uint16_t>(align)), u16(bits)});
}

// The extensible form: cbSize 22, valid bits, channel mask, then a sub-format GUID whose first two
// bytes carry `subTag`.
inline Bytes extensibleBody(std::uint16_t subTag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes guidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return cat({fmtBody(0xFFFE, channels, rate, bits), u16(22), u16(bits), u32(0), u16(subTag), guidTail});
}

inline Bytes wt3dBody(std::uint32_t version, std::uint32_t frameSize, std::uint32_t cols, std::uint32_t rows,
                      std::uint32_t layers) {
  return cat({u32(version), u32(frameSize), u32(cols), u32(rows), u32(layers), u32(0), u32(0)});
}

inline Bytes srgeBody(std::int32_t frameSize) { return cat({u32(1), u32(static_cast<std::uint32_t>(frameSize))}); }

inline Bytes wtHeader(std::uint32_t frameSize, std::uint16_t frames, std::uint16_t flags) {
  return cat({text("vawt"), u32(frameSize), u16(frames), u16(flags)});
}

}  // namespace morvane::testing
