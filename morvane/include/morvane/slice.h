// Turning a mono recording into frames: pitch period, single cycles, spectral snapshots, fixed slices.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace morvane {

// The period in samples (fractional) of the middle of the recording, by a YIN-style detector that
// looks for periods between sampleRate/maxHz and sampleRate/minHz; none when the recording is
// too short, the bounds are empty or not positive, or nothing is periodic enough. Never throws.
std::optional<float> detectPeriod(std::span<const float> samples, std::uint32_t sampleRate, float minHz, float maxHz);

// frameCount cycles of `period` samples spread evenly from sample 1 to the last whole cycle, each
// read with a cubic spline into frameSize samples; with `snap`, each starts at the rising zero
// crossing nearest its nominal start. Throws MorvaneError (invalid argument).
std::vector<float> extractCycles(std::span<const float> samples, float period, std::uint32_t frameCount,
                                 std::uint32_t frameSize, bool snap);

// frameCount Hann-windowed snapshots (FFT size: the power of two at or above `window`) spread
// evenly over the recording, each rebuilt in sine phase from the magnitudes at the harmonics of
// fundamentalHz, up to maxHarmonic and below Nyquist. Levels are raw FFT magnitudes, unscaled.
// Throws MorvaneError (invalid argument).
std::vector<float> spectralSnapshots(std::span<const float> samples, std::uint32_t sampleRate, std::uint32_t frameCount,
                                     std::uint32_t frameSize, float fundamentalHz, std::uint32_t window,
                                     std::uint32_t maxHarmonic);

// The recording's whole frames of frameSize samples; the tail is dropped. Throws MorvaneError
// (invalid argument).
std::vector<float> sliceFixed(std::span<const float> samples, std::uint32_t frameSize);

}  // namespace morvane
