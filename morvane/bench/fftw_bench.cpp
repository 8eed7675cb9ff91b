// The reference beside the mip-level benchmark: the least transform work one frame's mip set
// needs, done with FFTW's single-precision plans (made once, outside the timing): one real
// forward transform of 2048 samples and one real inverse of each level's length, 2048, 1024, …,
// 8, 8, each from the bins that level keeps. FFTW is linked into this benchmark only.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

void FftwMipBound(benchmark::State& state) {
  constexpr int kFrames = 256, kSize = 2048;
  const std::vector<int> lengths{2048, 1024, 512, 256, 128, 64, 32, 16, 8, 8};
  float* frame = fftwf_alloc_real(kSize);
  fftwf_complex* spectrum = fftwf_alloc_complex(kSize / 2 + 1);
  fftwf_complex* bins = fftwf_alloc_complex(kSize / 2 + 1);
  float* level = fftwf_alloc_real(kSize);
  const fftwf_plan forward = fftwf_plan_dft_r2c_1d(kSize, frame, spectrum, FFTW_MEASURE);
  std::vector<fftwf_plan> inverses;
  for (int m : lengths) inverses.push_back(fftwf_plan_dft_c2r_1d(m, bins, level, FFTW_MEASURE));
  std::vector<std::vector<float>> frames(kFrames, std::vector<float>(kSize));
  for (int f = 0; f < kFrames; ++f)
    for (int t = 0; t < kSize; ++t) frames[f][t] = std::sin(0.003f * static_cast<float>(t * (f + 1))) * 0.8f;
  for (auto _ : state) {
    for (const auto& samples : frames) {
      std::copy(samples.begin(), samples.end(), frame);
      fftwf_execute(forward);
      for (std::size_t i = 0; i < lengths.size(); ++i) {
        const int m = lengths[i];
        // The inverse overwrites its input, so each level starts from a fresh copy of its bins.
        const int kept = std::min(m / 2, static_cast<int>((kSize / 2) >> (i + 1)) + 1);
        std::memcpy(bins, spectrum, sizeof(fftwf_complex) * static_cast<std::size_t>(kept));
        std::memset(bins + kept, 0, sizeof(fftwf_complex) * static_cast<std::size_t>(m / 2 + 1 - kept));
        fftwf_execute(inverses[i]);
        benchmark::DoNotOptimize(level[0]);
      }
    }
  }
  for (fftwf_plan p : inverses) fftwf_destroy_plan(p);
  fftwf_destroy_plan(forward);
  fftwf_free(level);
  fftwf_free(bins);
  fftwf_free(spectrum);
  fftwf_free(frame);
}
BENCHMARK(FftwMipBound)->Name("fftw_mip_bound_256x2048")->Unit(benchmark::kMillisecond);

}  // namespace
