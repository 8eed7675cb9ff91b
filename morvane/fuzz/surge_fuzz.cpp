// libFuzzer target of the Surge ".wt" decoder: any bytes either decode or fail with a MorvaneError,
// and what decodes is written back to the same samples bit for bit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "morvane/error.h"
#include "morvane/surge.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morvane::DecodedAudio out;
  try {
    out = morvane::decodeSurge(std::span<const std::uint8_t>(data, size));
  } catch (const morvane::MorvaneError&) {
    return 0;
  }
  check(out.frameSizeHint.has_value() && out.frameSizeHint == out.surgeFrameSize);
  const std::uint32_t frameSize = *out.frameSizeHint;
  check(frameSize > 0 && out.samples.size() % frameSize == 0);
  check(out.samples.size() / frameSize <= 65535);
  // At least two bytes per sample after the 12-byte header.
  check(12 + 2 * out.samples.size() <= size);
  check(!out.gridCols && !out.gridRows && !out.gridLayers);

  const auto again = morvane::decodeSurge(morvane::encodeSurge(out.samples, frameSize, false)).samples;
  check(again.size() == out.samples.size());
  check(again.empty() || std::memcmp(again.data(), out.samples.data(), again.size() * sizeof(float)) == 0);
  return 0;
}
