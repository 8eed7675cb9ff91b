// Benchmarks of the spectral core: the mip sets of a whole table as the audio engine builds them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <span>
#include <vector>

#include "morvane/dsp.h"

namespace {

constexpr std::uint32_t kFrames = 256, kSize = 2048, kLevels = 11;

std::vector<std::vector<float>> tableFrames() {
  std::vector<std::vector<float>> frames(kFrames, std::vector<float>(kSize));
  for (std::uint32_t f = 0; f < kFrames; ++f)
    for (std::uint32_t t = 0; t < kSize; ++t) frames[f][t] = std::sin(0.003f * static_cast<float>(t * (f + 1))) * 0.8f;
  return frames;
}

void MipmapsTable(benchmark::State& state) {
  const auto frames = tableFrames();
  for (auto _ : state) {
    for (const auto& frame : frames) benchmark::DoNotOptimize(morvane::mipmaps(frame, kLevels));
  }
}
BENCHMARK(MipmapsTable)->Name("mipmaps_256x2048")->Unit(benchmark::kMillisecond);

// The same levels as the page gathers them: every frame's set written into one array, back to back.
void MipmapsIntoOneArray(benchmark::State& state) {
  const auto frames = tableFrames();
  const auto setLength = static_cast<std::size_t>(morvane::mipSetLength(kSize, kLevels));
  std::vector<float> sets(frames.size() * setLength);
  for (auto _ : state) {
    for (std::size_t f = 0; f < frames.size(); ++f)
      morvane::mipmapsInto(frames[f], kLevels, std::span(sets).subspan(f * setLength, setLength));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(MipmapsIntoOneArray)->Name("mipmaps_into_256x2048")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
