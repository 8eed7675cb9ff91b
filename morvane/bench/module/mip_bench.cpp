// The mip benchmark inside the WebAssembly module, without the binding's copies in and out: the same
// 256 frames of 2048 samples as the native benchmark, their sets written into one buffer as the page
// gathers them, timed with the module's clock. Prints the median of the runs of a 0.3 s span (at least
// 15) in milliseconds, after a warm-up that lets the engine's optimising tier take the code.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "morvane/dsp.h"

int main() {
  constexpr std::uint32_t kFrames = 256, kSize = 2048, kLevels = 11;
  std::vector<std::vector<float>> frames(kFrames, std::vector<float>(kSize));
  for (std::uint32_t f = 0; f < kFrames; ++f)
    for (std::uint32_t t = 0; t < kSize; ++t) frames[f][t] = std::sin(0.003f * static_cast<float>(t * (f + 1))) * 0.8f;
  const std::size_t setLength = morvane::mipSetLength(kSize, kLevels);
  std::vector<float> sets(kFrames * setLength);
  float sink = 0.0f;
  const auto once = [&] {
    for (std::uint32_t f = 0; f < kFrames; ++f)
      morvane::mipmapsInto(frames[f], kLevels, std::span(sets).subspan(f * setLength, setLength));
    sink += sets[kSize / 2];
  };
  for (int i = 0; i < 40; ++i) once();
  // Timed over a sustained span, as the native figures are: right after a pause this machine runs the
  // same code up to twice as slowly for a while.
  std::vector<double> times;
  const double start = emscripten_get_now();
  while (times.size() < 15 || emscripten_get_now() - start < 300.0) {
    const double t0 = emscripten_get_now();
    once();
    times.push_back(emscripten_get_now() - t0);
  }
  std::sort(times.begin(), times.end());
  // The sum keeps the work from being optimised away.
  std::printf("{\"ms\": %.4f, \"check\": %g}\n", times[times.size() / 2], static_cast<double>(sink));
}
