// The page's binding to the DSP module: typed arrays in and out, C++ errors as JavaScript Errors.
// Nothing here computes; each export converts its arguments, makes one call and converts back.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <exception>
#include <span>
#include <string>
#include <vector>

#include "morvane/error.h"
#include "morvane/spectral.h"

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

}  // namespace

EMSCRIPTEN_BINDINGS(morvane) {
  emscripten::function("frameMagnitudes", &frameMagnitudes);
  emscripten::function("framePhases", &framePhases);
  emscripten::function("frameFromSpectrum", &frameFromSpectrum);
  emscripten::function("bandlimitFrame", &bandlimitFrame);
  emscripten::function("mipmaps", &mipmaps);
  emscripten::function("mipLength", &mipLength);
}
