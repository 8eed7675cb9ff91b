// Benchmarks of the spectral core: the mip sets of a whole table as the audio engine builds them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "morvane/dsp.h"

namespace {

void MipmapsTable(benchmark::State& state) {
  constexpr std::uint32_t kFrames = 256, kSize = 2048, kLevels = 11;
  std::vector<std::vector<float>> frames(kFrames, std::vector<float>(kSize));
  for (std::uint32_t f = 0; f < kFrames; ++f)
    for (std::uint32_t t = 0; t < kSize; ++t) frames[f][t] = std::sin(0.003f * static_cast<float>(t * (f + 1))) * 0.8f;
  for (auto _ : state) {
    for (const auto& frame : frames) benchmark::DoNotOptimize(morvane::mipmaps(frame, kLevels));
  }
}
BENCHMARK(MipmapsTable)->Name("mipmaps_256x2048")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
