// Reading and writing WAV wavetable files, with the "clm ", "srge" and "wt3d" frame-size and shape chunks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "morvane/decoded.h"

namespace morvane {

// Any RIFF/WAVE file of PCM 8/16/24/32-bit or IEEE float 32/64-bit samples in any channel count,
// mixed down to mono. Throws MorvaneError on a file it cannot read.
DecodedAudio decodeWav(std::span<const std::uint8_t> bytes);

// A mono WAV of the flat table at bitDepth 16 (PCM), 24 (PCM) or 32 (float). `tag` adds the "clm "
// (frame sizes up to 9999) and "srge" chunks; rows and layers both non-zero add a "wt3d" shape.
// Any other depth fails with "unsupported bit depth" and the number as given: the depth is as wide
// as the page's number, so a depth past 8 bits (272) is refused rather than wrapped into a valid one.
std::vector<std::uint8_t> encodeWav(std::span<const float> samples, std::uint32_t frameSize, std::uint32_t sampleRate,
                                    std::uint32_t bitDepth, bool tag, std::uint32_t rows, std::uint32_t layers);

}  // namespace morvane
