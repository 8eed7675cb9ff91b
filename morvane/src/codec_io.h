// Little-endian byte access and the sample quantiser shared by the WAV and Surge codecs.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace morvane::detail {

// Samples are copied between file bytes and floats with memcpy, which needs the file's byte order.
static_assert(std::endian::native == std::endian::little, "the codecs assume a little-endian host");

// Callers guarantee `at + N` lies inside `bytes`; these never check, so every bound is decided once
// where the chunk or header is measured.
inline std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

inline std::int32_t readI32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::int32_t>(readU32(bytes, at));
}

inline float readF32(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::uint32_t bits = readU32(bytes, at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline bool hasTag(std::span<const std::uint8_t> bytes, std::size_t at, const char (&tag)[5]) {
  return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

inline void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

inline void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void putF32(std::vector<std::uint8_t>& out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  putU32(out, bits);
}

// x clamped to [−1, 1], times `fullScale` (a power of two, so the product is exact) and rounded half away
// from zero, then clamped to [−fullScale, fullScale − 1]; NaN gives 0. The readers divide by the same full
// scale, so every integer they read comes back unchanged when written again.
// The clamp is written so a NaN falls through it untouched and is caught after.
inline std::int32_t quantize(float x, float fullScale) {
  const float clamped = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
  if (std::isnan(clamped)) return 0;
  const auto top = static_cast<std::int32_t>(fullScale) - 1;
  return std::min(static_cast<std::int32_t>(std::round(clamped * fullScale)), top);
}

}  // namespace morvane::detail
