// Reading and writing Surge ".wt" wavetable files, in their float and 16-bit forms.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "morvane/decoded.h"

namespace morvane {

// A ".wt" wavetable (not a sample) of float or 16-bit frames. Throws MorvaneError on a file it cannot read.
DecodedAudio decodeSurge(std::span<const std::uint8_t> bytes);

// The flat table as a ".wt" file: floats as they are, or clamped 16-bit samples at full scale 32768.
std::vector<std::uint8_t> encodeSurge(std::span<const float> samples, std::uint32_t frameSize, bool sixteenBit);

}  // namespace morvane
