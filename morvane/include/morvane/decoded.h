// What the WAV and Surge decoders return: one channel of float samples and the table shape a file declares.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

struct DecodedAudio {
  std::vector<float> samples;  // mixed down to one channel
  std::uint32_t sampleRate = 0;
  std::uint16_t channels = 0;
  // Some sample's channels differ, so the mix-down lost what told them apart; false for one channel.
  bool channelsDiffer = false;
  std::uint16_t bitsPerSample = 0;
  std::optional<std::uint32_t> frameSizeHint;
  std::optional<std::uint32_t> surgeFrameSize;
  // From an accepted "wt3d" chunk; the three are set together or not at all.
  std::optional<std::uint32_t> gridCols;
  std::optional<std::uint32_t> gridRows;
  std::optional<std::uint32_t> gridLayers;
};

}  // namespace morvane
