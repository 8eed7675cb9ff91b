// Harmonic spectra of single frames, band-limiting and the synthesiser's mip levels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace morvane {

// Magnitudes of a frame of n samples: ⌊n/2⌋ entries, index 0 the |mean|, index k the peak
// amplitude 2|X[k]|/n of harmonic k. Empty for n < 2.
std::vector<float> frameMagnitudes(std::span<const float> frame);

// Phases (radians, atan2 of each bin, −π..π) matching frameMagnitudes; phase[0] is always 0.
std::vector<float> framePhases(std::span<const float> frame);

// A frame of n samples: M[0] + Σ M[k]·cos(2πkt/n + φ_k). Harmonics without a phase get sine phase.
std::vector<float> frameFromSpectrum(std::span<const float> magnitudes, std::span<const float> phases, std::uint32_t n);

// The frame with every harmonic above h removed (DC always kept).
std::vector<float> bandlimitFrame(std::span<const float> frame, std::uint32_t h);

// Length of mip level k for a frame of n samples: at least 8, a power of two above twice the
// level's harmonic count, never longer than the frame unless the frame is shorter than 8.
std::uint32_t mipLength(std::uint32_t n, std::uint32_t k);

// The number of samples in levels 0 to count − 1 of a frame of n samples (0 for an empty frame).
std::uint64_t mipSetLength(std::uint32_t n, std::uint32_t count);

// Levels 0 to count − 1 of the frame, concatenated.
std::vector<float> mipmaps(std::span<const float> frame, std::uint32_t count);

// The same levels written to the start of `out`, for callers that gather many frames' sets in one
// buffer; the samples past them are left alone. An `out` shorter than mipSetLength fails with
// InvalidArgument before anything is written. The frame may be the first frame.size() samples of
// `out` itself: it is read in full before any level is written.
void mipmapsInto(std::span<const float> frame, std::uint32_t count, std::span<float> out);

}  // namespace morvane
