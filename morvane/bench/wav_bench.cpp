// Benchmarks of the WAV codec: reading and writing a large 32-bit float table, as library save and open do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "morvane/wav.h"

namespace {

#ifdef __GLIBC__
// glibc hands multi-megabyte blocks back to the kernel on every free, so each iteration would time
// fresh page faults of the 4 MB it allocates rather than the codec. Keep freed memory in the heap,
// as the WebAssembly module's heap (which never shrinks) does.
const bool kKeepFreedMemory = [] {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return true;
}();
#endif

void WavDecodeEncode(benchmark::State& state) {
  constexpr std::uint32_t kFrames = 256, kSize = 2048;
  std::vector<float> table(std::size_t{kFrames} * kSize);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = std::sin(0.003f * static_cast<float>(i)) * 0.8f;
  const auto file = morvane::encodeWav(table, kSize, 44100, 32, true, 0, 0);
  for (auto _ : state) {
    const auto decoded = morvane::decodeWav(file);
    benchmark::DoNotOptimize(morvane::encodeWav(decoded.samples, kSize, 44100, 32, true, 0, 0));
  }
}
BENCHMARK(WavDecodeEncode)->Name("wav_decode_encode_256x2048_f32")->Unit(benchmark::kMillisecond);

}  // namespace
