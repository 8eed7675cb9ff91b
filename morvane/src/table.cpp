// Table operations: splitting a flat table, morphs and blends of frames, normalising, DC removal,
// resampling and zero-crossing alignment. Single precision throughout; sums run in index order.
#include "morvane/table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "dsp.h"
#include "frames.h"
#include "morvane/error.h"

namespace morvane {
namespace detail {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
// The single-precision value nearest to 1e-9: weights and peaks at or below it count as nothing.
constexpr float kTiny = 1e-9f;

// The phase step d wrapped into −π..π, so an interpolated phase turns the shorter way round.
float wrapPhase(float d) {
  float r = std::fmod(d + kPi, kTwoPi);
  if (r < 0.0f) r += kTwoPi;
  return r - kPi;
}

// A harmonic at or below this fraction of its frame's largest harmonic (DC aside) has no phase of its
// own: what the analysis reports there is rounding noise.
constexpr float kAbsentHarmonic = 1e-5f;

// Which harmonics of a spectrum are absent in the sense above; in a frame whose harmonics are all 0,
// every one is. DC is never marked.
std::vector<bool> absentHarmonics(const SpectrumPair& spectrum) {
  const std::vector<float>& m = spectrum.magnitudes;
  float largest = 0.0f;
  for (std::size_t k = 1; k < m.size(); ++k) largest = std::max(largest, m[k]);
  const float floor = kAbsentHarmonic * largest;
  std::vector<bool> absent(m.size(), false);
  for (std::size_t k = 1; k < m.size(); ++k) absent[k] = m[k] <= floor;
  return absent;
}

// A spectral morph between two frames, analysed once for any number of positions: the magnitudes move
// linearly, each phase the shorter way round, and the signed mean linearly. A harmonic that only one
// frame has keeps that frame's phase all the way, so the other frame's noise never turns it.
class SpectralMorph {
 public:
  SpectralMorph(std::span<const float> a, std::span<const float> b) : n_(a.size()) {
    // Below 2 samples the spectrum has no entries at all, not even the DC term the mean correction
    // needs; refuse rather than read past it.
    if (n_ < 2) throw MorvaneError::invalidArgument("a spectral morph needs frames of at least 2 samples");
    pa_ = analyze_frame(a);
    pb_ = analyze_frame(b);
    absentA_ = absentHarmonics(pa_);
    absentB_ = absentHarmonics(pb_);
    meanA_ = mean(a);
    meanB_ = mean(b);
  }

  std::vector<float> at(float t) const {
    const std::size_t h = pa_.magnitudes.size();
    std::vector<float> m(h), p(h);
    for (std::size_t i = 0; i < h; ++i) {
      m[i] = pa_.magnitudes[i] + t * (pb_.magnitudes[i] - pa_.magnitudes[i]);
      if (absentA_[i] && !absentB_[i])
        p[i] = pb_.phases[i];
      else if (absentB_[i] && !absentA_[i])
        p[i] = pa_.phases[i];
      else
        p[i] = pa_.phases[i] + t * wrapPhase(pb_.phases[i] - pa_.phases[i]);
    }
    std::vector<float> out = synthesize_frame(m, p, n_);
    // The analysis keeps only |mean| at DC; put back the interpolated signed mean.
    const float delta = (meanA_ + t * (meanB_ - meanA_)) - m[0];
    for (float& s : out) s += delta;
    return out;
  }

 private:
  std::size_t n_;
  SpectrumPair pa_;
  SpectrumPair pb_;
  std::vector<bool> absentA_, absentB_;
  float meanA_ = 0.0f;
  float meanB_ = 0.0f;
};

// Frames between a and b at positions position(0) … position(count − 1), one after another, appended to out. A
// spectral morph analyses both frames once rather than at every position: the same frames for a third of the
// transforms.
template <typename Position>
void appendMorphs(std::vector<float>& out, std::span<const float> a, std::span<const float> b, std::uint64_t count,
                  Position position, bool spectral) {
  std::optional<SpectralMorph> morph;
  for (std::uint64_t k = 0; k < count; ++k) {
    const float t = position(k);
    if (t <= 0.0f) {
      out.insert(out.end(), a.begin(), a.end());
    } else if (t >= 1.0f) {
      out.insert(out.end(), b.begin(), b.end());
    } else if (spectral) {
      // A NaN t comes here too and gives NaN samples.
      if (!morph) morph.emplace(a, b);
      const std::vector<float> frame = morph->at(t);
      out.insert(out.end(), frame.begin(), frame.end());
    } else {
      for (std::size_t i = 0; i < a.size(); ++i) out.push_back(a[i] + t * (b[i] - a[i]));
    }
  }
}

}  // namespace

FrameList frames_from_flat(std::uint32_t frameSize, std::span<const float> samples) {
  if (frameSize == 0) throw MorvaneError::invalidArgument("frame size must be > 0");
  if (samples.size() % frameSize != 0)
    throw MorvaneError::invalidArgument(std::to_string(samples.size()) + " samples is not a whole number of " +
                                        std::to_string(frameSize) + "-sample frames");
  return {samples, frameSize};
}

std::vector<float> morph_frames(std::span<const float> a, std::span<const float> b, float t, bool spectral) {
  std::vector<float> out;
  out.reserve(a.size());
  appendMorphs(
      out, a, b, 1, [t](std::uint64_t) { return t; }, spectral);
  return out;
}

}  // namespace detail

using namespace detail;

namespace {

// The most samples one result may hold: what a 32-bit module can address as one float array.
// The same bound natively, so every build refuses the same requests.
constexpr std::uint64_t kMaxSamples = std::numeric_limits<std::int32_t>::max() / sizeof(float);

// Room for `frames` frames of `frameSize` samples. Counts come from the page, and in a 32-bit
// module their product can wrap; refuse it rather than write past a short buffer.
std::vector<float> reserveFrames(std::uint64_t frames, std::uint64_t frameSize) {
  std::vector<float> out;
  if (frameSize != 0 && frames > kMaxSamples / frameSize)
    throw MorvaneError::invalidArgument(std::to_string(frames) + " frames of " + std::to_string(frameSize) +
                                        " samples are more than the module can hold");
  out.reserve(static_cast<std::size_t>(frames * frameSize));
  return out;
}

void checkSameLength(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) throw BareError("frames must share a length");
}

void scaleToPeak(std::span<float> samples, float target) {
  float peak = 0.0f;
  // NaN compares false, so it never becomes the peak.
  for (float s : samples)
    if (std::abs(s) > peak) peak = std::abs(s);
  if (!(peak > kTiny)) return;
  const float gain = target / peak;
  for (float& s : samples) s = gain * s;
}

}  // namespace

std::vector<float> interpolateFrames(std::span<const float> a, std::span<const float> b, std::uint32_t count,
                                     bool spectral) {
  checkSameLength(a, b);
  std::vector<float> out = reserveFrames(count, a.size());
  const float steps = static_cast<float>(static_cast<std::uint64_t>(count) + 1);
  appendMorphs(
      out, a, b, count, [steps](std::uint64_t k) { return static_cast<float>(k + 1) / steps; }, spectral);
  return out;
}

std::vector<float> interpolateAt(std::span<const float> a, std::span<const float> b, std::span<const float> positions,
                                 bool spectral) {
  checkSameLength(a, b);
  std::vector<float> out = reserveFrames(positions.size(), a.size());
  appendMorphs(
      out, a, b, positions.size(), [positions](std::uint64_t k) { return positions[k]; }, spectral);
  return out;
}

std::vector<float> blendFrames(std::span<const float> table, std::uint32_t frameSize, std::span<const float> weights,
                               bool spectral) {
  const FrameList frames = frames_from_flat(frameSize, table);
  if (weights.size() != frames.count()) throw BareError("need one weight per frame");
  float total = 0.0f;
  for (float w : weights) total += w;
  struct Kept {
    std::span<const float> frame;
    float weight;
  };
  std::vector<Kept> kept;
  for (std::size_t i = 0; i < frames.count(); ++i)
    if (weights[i] > kTiny) kept.push_back({frames[i], weights[i] / total});

  const std::size_t f = frameSize;
  if (kept.empty()) return std::vector<float>(frames.count() == 0 ? 0 : f, 0.0f);
  if (kept.size() == 1) return {kept[0].frame.begin(), kept[0].frame.end()};
  if (kept.size() == 2) return morph_frames(kept[0].frame, kept[1].frame, kept[1].weight, spectral);

  if (!spectral) {
    std::vector<float> out(f, 0.0f);
    for (const Kept& k : kept)
      for (std::size_t j = 0; j < f; ++j) out[j] = out[j] + k.weight * k.frame[j];
    return out;
  }

  // Each harmonic: magnitude the weighted sum of the magnitudes, phase that of the weighted sum of
  // the harmonics as complex values; DC carried separately as the weighted mean of the means.
  const std::size_t h = f / 2;
  std::vector<float> magnitudes(h, 0.0f), re(h, 0.0f), im(h, 0.0f);
  float offset = 0.0f;
  for (const Kept& k : kept) {
    const SpectrumPair pair = analyze_frame(k.frame);
    if (f >= 4) {
      for (std::size_t i = 1; i < h; ++i) {
        magnitudes[i] = magnitudes[i] + k.weight * pair.magnitudes[i];
        const float v = k.weight * pair.magnitudes[i];
        re[i] = re[i] + std::cos(pair.phases[i]) * v;
        im[i] = v * std::sin(pair.phases[i]) + im[i];
      }
    }
    offset = offset + k.weight * mean(k.frame);
  }
  std::vector<float> phases(h);
  for (std::size_t i = 0; i < h; ++i) phases[i] = std::atan2(im[i], re[i]);
  std::vector<float> out = synthesize_frame(magnitudes, phases, f);
  for (float& s : out) s += offset;
  return out;
}

std::vector<float> normalize(std::span<const float> table, std::uint32_t frameSize, bool perFrame, float peak) {
  const FrameList frames = frames_from_flat(frameSize, table);
  std::vector<float> out(table.begin(), table.end());
  if (!perFrame) {
    scaleToPeak(out, peak);
    return out;
  }
  for (std::size_t i = 0; i < frames.count(); ++i)
    scaleToPeak(std::span<float>(out).subspan(i * frames.frameSize, frames.frameSize), peak);
  return out;
}

std::vector<float> removeDc(std::span<const float> table, std::uint32_t frameSize) {
  const FrameList frames = frames_from_flat(frameSize, table);
  std::vector<float> out(table.begin(), table.end());
  for (std::size_t i = 0; i < frames.count(); ++i) {
    const float m = mean(frames[i]);
    for (float& s : std::span<float>(out).subspan(i * frames.frameSize, frames.frameSize)) s = s - m;
  }
  return out;
}

std::vector<float> resampleTable(std::span<const float> table, std::uint32_t frameSize, std::uint32_t newFrameSize) {
  const FrameList frames = frames_from_flat(frameSize, table);
  // Neither has a meaningful result; the checks keep the module usable where it would otherwise stop.
  if (newFrameSize == 0) throw MorvaneError::invalidArgument("new frame size must be > 0");
  if (frames.count() == 0) throw MorvaneError::invalidArgument("the table has no frames to resample");
  std::vector<float> out = reserveFrames(frames.count(), newFrameSize);
  for (std::size_t i = 0; i < frames.count(); ++i) {
    const std::vector<float> frame = resample_frame(frames[i], newFrameSize);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

std::vector<float> alignZeroCrossings(std::span<const float> table, std::uint32_t frameSize) {
  const FrameList frames = frames_from_flat(frameSize, table);
  std::vector<float> out(table.begin(), table.end());
  const std::size_t n = frames.frameSize;
  for (std::size_t f = 0; f < frames.count(); ++f) {
    const std::span<const float> frame = frames[f];
    std::size_t best = 0;
    std::size_t bestDistance = n;  // above any real distance: no crossing found yet
    for (std::size_t i = 0; i < n; ++i) {
      const float before = frame[i == 0 ? n - 1 : i - 1];
      // A NaN fails both comparisons, so it is never part of a crossing.
      if (!(before < 0.0f && frame[i] >= 0.0f)) continue;
      const std::size_t distance = std::min(i, n - i);
      if (distance < bestDistance) {  // strict: on a tie the lower index, found first, stays
        best = i;
        bestDistance = distance;
      }
    }
    if (best == 0) continue;
    auto begin = out.begin() + static_cast<std::ptrdiff_t>(f * n);
    std::rotate(begin, begin + static_cast<std::ptrdiff_t>(best), begin + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

}  // namespace morvane
