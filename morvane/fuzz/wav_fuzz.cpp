// libFuzzer target of the WAV decoder: any bytes either decode or fail with a MorvaneError, and what
// decodes is consistent with the file and survives a float round trip through the encoder.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "morvane/error.h"
#include "morvane/wav.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morvane::DecodedAudio out;
  try {
    out = morvane::decodeWav(std::span<const std::uint8_t>(data, size));
  } catch (const morvane::MorvaneError&) {
    return 0;
  }
  // Every output sample takes at least one byte of one channel from the input.
  check(out.samples.size() <= size);
  check(out.channels > 0);
  const bool grid = out.gridCols.has_value();
  check(grid == out.gridRows.has_value() && grid == out.gridLayers.has_value());
  if (grid) {
    check(out.frameSizeHint.has_value());
    const unsigned __int128 product =
        static_cast<unsigned __int128>(*out.frameSizeHint) * *out.gridCols * *out.gridRows * *out.gridLayers;
    check(product == out.samples.size());
  }
  check(!out.frameSizeHint || *out.frameSizeHint > 0);
  check(!out.surgeFrameSize || *out.surgeFrameSize > 0);

  // A float WAV of the samples, one sample per frame, reads back as the samples clamped to [−1, 1].
  const auto again = morvane::decodeWav(morvane::encodeWav(out.samples, 1, out.sampleRate, 32, true, 0, 0)).samples;
  check(again.size() == out.samples.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    const float x = out.samples[i];
    if (std::isnan(x)) {
      check(std::isnan(again[i]));
    } else {
      check(again[i] == (x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x)));
    }
  }
  return 0;
}
