// The page's binding to the DSP module: typed arrays in and out, C++ errors as JavaScript Errors.
// Nothing here computes; each export converts its arguments, makes one call and converts back.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "morvane/error.h"
#include "morvane/spectral.h"
#include "morvane/surge.h"
#include "morvane/wav.h"

using emscripten::val;

namespace {

std::vector<float> toFloats(const val& array) { return emscripten::convertJSArrayToNumberVector<float>(array); }

// A new Float32Array the caller owns (never a view of module memory, which growth detaches).
val toFloat32Array(std::span<const float> data) {
  // `slice` of a view copies into a fresh array; it is several times faster in V8 than
  // `new Float32Array(n)` (which zero-fills a new backing store) followed by `set`.
  return val(emscripten::typed_memory_view(data.size(), data.data())).call<val>("slice");
}

// Runs one module call and rethrows any C++ failure as a JavaScript Error with the same message,
// so the module stays usable for the next call.
template <class Call>
auto guarded(Call&& call) -> decltype(call()) {
  std::string message;
  try {
    return call();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unexpected failure in the DSP module";
  }
  val::global("Error").new_(message).throw_();
}

val frameMagnitudes(const val& frame) {
  return guarded([&] { return toFloat32Array(morvane::frameMagnitudes(toFloats(frame))); });
}

val framePhases(const val& frame) {
  return guarded([&] { return toFloat32Array(morvane::framePhases(toFloats(frame))); });
}

val frameFromSpectrum(const val& magnitudes, const val& phases, std::uint32_t n) {
  return guarded([&] { return toFloat32Array(morvane::frameFromSpectrum(toFloats(magnitudes), toFloats(phases), n)); });
}

val bandlimitFrame(const val& frame, std::uint32_t h) {
  return guarded([&] { return toFloat32Array(morvane::bandlimitFrame(toFloats(frame), h)); });
}

val mipmaps(const val& frame, std::uint32_t count) {
  return guarded([&] { return toFloat32Array(morvane::mipmaps(toFloats(frame), count)); });
}

std::uint32_t mipLength(std::uint32_t n, std::uint32_t k) { return morvane::mipLength(n, k); }

std::vector<std::uint8_t> toBytes(const val& array) {
  return emscripten::convertJSArrayToNumberVector<std::uint8_t>(array);
}

val toUint8Array(std::span<const std::uint8_t> data) {
  return val(emscripten::typed_memory_view(data.size(), data.data())).call<val>("slice");
}

// An absent number crosses as 2^53 − 1, which no frame size or grid extent can equal.
constexpr double kAbsentNumber = 9007199254740991.0;

double optionalNumber(const std::optional<std::uint32_t>& v) { return v ? static_cast<double>(*v) : kAbsentNumber; }

morvane::DecodedAudio decodeWav(const val& bytes) {
  return guarded([&] { return morvane::decodeWav(toBytes(bytes)); });
}

morvane::DecodedAudio decodeSurge(const val& bytes) {
  return guarded([&] { return morvane::decodeSurge(toBytes(bytes)); });
}

val encodeWav(const val& samples, std::uint32_t frameSize, std::uint32_t sampleRate, std::uint8_t bitDepth, bool tag,
              std::uint32_t rows, std::uint32_t layers) {
  return guarded([&] {
    return toUint8Array(morvane::encodeWav(toFloats(samples), frameSize, sampleRate, bitDepth, tag, rows, layers));
  });
}

val encodeSurge(const val& samples, std::uint32_t frameSize, bool sixteenBit) {
  return guarded([&] { return toUint8Array(morvane::encodeSurge(toFloats(samples), frameSize, sixteenBit)); });
}

// Each read of `samples` is a new copy; the page reads it once.
val decodedSamples(const morvane::DecodedAudio& d) { return toFloat32Array(d.samples); }
std::uint32_t decodedSampleRate(const morvane::DecodedAudio& d) { return d.sampleRate; }
std::uint16_t decodedChannels(const morvane::DecodedAudio& d) { return d.channels; }
std::uint16_t decodedBitsPerSample(const morvane::DecodedAudio& d) { return d.bitsPerSample; }
double decodedFrameSizeHint(const morvane::DecodedAudio& d) { return optionalNumber(d.frameSizeHint); }
double decodedSurgeFrameSize(const morvane::DecodedAudio& d) { return optionalNumber(d.surgeFrameSize); }
double decodedGridCols(const morvane::DecodedAudio& d) { return optionalNumber(d.gridCols); }
double decodedGridRows(const morvane::DecodedAudio& d) { return optionalNumber(d.gridRows); }
double decodedGridLayers(const morvane::DecodedAudio& d) { return optionalNumber(d.gridLayers); }

}  // namespace

EMSCRIPTEN_BINDINGS(morvane) {
  emscripten::function("frameMagnitudes", &frameMagnitudes);
  emscripten::function("framePhases", &framePhases);
  emscripten::function("frameFromSpectrum", &frameFromSpectrum);
  emscripten::function("bandlimitFrame", &bandlimitFrame);
  emscripten::function("mipmaps", &mipmaps);
  emscripten::function("mipLength", &mipLength);

  // A decode result lives in module memory until the page calls `delete()` on it.
  emscripten::class_<morvane::DecodedAudio>("DecodedAudio")
      .property("samples", &decodedSamples)
      .property("sampleRate", &decodedSampleRate)
      .property("channels", &decodedChannels)
      .property("bitsPerSample", &decodedBitsPerSample)
      .property("frameSizeHint", &decodedFrameSizeHint)
      .property("surgeFrameSize", &decodedSurgeFrameSize)
      .property("gridCols", &decodedGridCols)
      .property("gridRows", &decodedGridRows)
      .property("gridLayers", &decodedGridLayers);
  emscripten::function("decodeWav", &decodeWav);
  emscripten::function("decodeSurge", &decodeSurge);
  emscripten::function("encodeWav", &encodeWav);
  emscripten::function("encodeSurge", &encodeSurge);
}
