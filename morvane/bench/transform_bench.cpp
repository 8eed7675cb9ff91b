// Benchmarks of the table generator's sweep and of pitch detection on a recording.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "morvane/slice.h"
#include "morvane/transform.h"

namespace {

// A seed with every harmonic present, swept by Brightness across columns, Drive across rows and
// Formant across layers: 4 + 32 + 256 attribute applications.
void Propagate(benchmark::State& state) {
  std::vector<float> seed(2048);
  for (std::size_t t = 0; t < seed.size(); ++t) seed[t] = 2.0f * static_cast<float>(t) / 2048.0f - 1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(morvane::propagate(seed, 8, 8, 4, 0, 0.8f, 5, 0.6f, 7, 0.5f, true, true, 0));
  }
}
BENCHMARK(Propagate)->Name("propagate_2048_8x8x4")->Unit(benchmark::kMillisecond);

// Ten seconds of a 220 Hz tone at 48 kHz with the sample dialog's 20–2000 Hz bounds.
void DetectPeriod(benchmark::State& state) {
  std::vector<float> recording(480000);
  for (std::size_t t = 0; t < recording.size(); ++t) {
    const double phase = 2.0 * std::numbers::pi * 220.0 * static_cast<double>(t) / 48000.0;
    recording[t] = static_cast<float>(0.6 * std::sin(phase) + 0.2 * std::sin(3.0 * phase));
  }
  for (auto _ : state) benchmark::DoNotOptimize(morvane::detectPeriod(recording, 48000, 20.0f, 2000.0f));
}
BENCHMARK(DetectPeriod)->Name("detectPeriod_10s_48k")->Unit(benchmark::kMillisecond);

}  // namespace
