// The page's binding to the DSP module: typed arrays in and out, C++ errors as JavaScript Errors.
// Nothing here computes; each export converts its arguments, makes one call and converts back.
#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "morvane/dsp.h"
#include "morvane/error.h"
#include "morvane/slice.h"
#include "morvane/surge.h"
#include "morvane/table.h"
#include "morvane/transform.h"
#include "morvane/wav.h"

using emscripten::val;

namespace {

// The page's arrays cross in one JavaScript step each way rather than through several property and
// method calls on handles, which cost more than the copy for a frame.
EM_JS(std::uint32_t, arrayLength, (emscripten::EM_VAL array), { return Emval.toValue(array).length >>> 0; });

// Every element through Number(), as a typed array's `set` converts.
EM_JS(void, copyIntoFloats, (emscripten::EM_VAL array, float* into), { HEAPF32.set(Emval.toValue(array), into >> 2); });

// `slice` copies into a fresh array; it is several times faster in V8 than `new Float32Array(n)`
// (which zero-fills a new backing store) followed by `set`.
EM_JS(emscripten::EM_VAL, floatsSlice, (const float* from, std::uint32_t n),
      { return Emval.toHandle(HEAPF32.slice(from >> 2, (from >> 2) + n)); });

// n floats from module memory into the page's array from element `offset`, as its `set` copies.
EM_JS(void, copyFloatsOut, (emscripten::EM_VAL array, std::uint32_t offset, const float* from, std::uint32_t n),
      { Emval.toValue(array).set(HEAPF32.subarray(from >> 2, (from >> 2) + n), offset); });

// Floats copied in from the page. The copy fills them at once, so unlike a vector's they are not
// zeroed first, which for a large table costs as much as the copy.
class Floats {
 public:
  explicit Floats(std::size_t n) : data_(n > 0 ? new float[n] : nullptr), size_(n) {}
  float* data() { return data_.get(); }
  bool empty() const { return size_ == 0; }
  operator std::span<const float>() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<float[]> data_;
  std::size_t size_;
};

Floats toFloats(const val& array) {
  Floats out(arrayLength(array.as_handle()));
  if (!out.empty()) copyIntoFloats(array.as_handle(), out.data());
  return out;
}

// A new Float32Array the caller owns (never a view of module memory, which growth detaches).
val toFloat32Array(std::span<const float> data) {
  return val::take_ownership(floatsSlice(data.data(), static_cast<std::uint32_t>(data.size())));
}

// Copies a typed array in and lets go of the page's array at once, so the module keeps no
// reference to it, not even after a failed call whose frames are never unwound.
Floats takeFloats(val& array) {
  Floats out = toFloats(array);
  array = val::undefined();
  return out;
}

// Counts, sizes and indices arrive as JavaScript numbers. Emscripten range-checks unsigned
// arguments only in builds with assertions; taking a double and reducing it as the release
// build's conversion does (ToUint32: truncate, wrap modulo 2^32, NaN and ±∞ to 0) gives every
// build the same result, so −1 is 4294967295 everywhere.
std::uint32_t toU32(double x) {
  if (!std::isfinite(x)) return 0;
  double wrapped = std::fmod(std::trunc(x), 4294967296.0);
  if (wrapped < 0) wrapped += 4294967296.0;
  return static_cast<std::uint32_t>(wrapped);
}

// Set once by `start`. Before it, an internal fault still fails its call but is not reported.
bool faultHookInstalled = false;

void reportFault(const char* where, const char* text) {
  if (!faultHookInstalled) return;
  emscripten_log(EM_LOG_CONSOLE | EM_LOG_ERROR | EM_LOG_JS_STACK, "DSP module fault in %s: %s", where, text);
}

// A broken invariant rather than bad input: reported through the hook and thrown as the
// platform's runtime error, whose message carries none of the input-error prefixes.
val faultError(const char* where, const char* text) {
  reportFault(where, text);
  return val::global("WebAssembly")["RuntimeError"].new_(std::string("internal fault in ") + where + ": " + text);
}

// Throws the error and drops this module's handle to it first: the C++ frames between here and
// the page are abandoned by the throw, so no destructor would ever release it.
EM_JS(void, throwReleased, (emscripten::EM_VAL error), {
  var value = Emval.toValue(error);
  __emval_decref(error);
  throw value;
});

// Runs one module call and rethrows any C++ failure as a JavaScript Error: an input error with
// its full message (the kind's prefix and text, or a bare message), anything else as a fault.
// The C++ exception is finished before the JavaScript one is thrown, so the module stays usable
// for the next call. `where` names the export in fault reports.
template <class Call>
auto guarded(Call&& call, const char* where = __builtin_FUNCTION()) -> decltype(call()) {
  val error = val::undefined();
  try {
    return call();
  } catch (const morvane::MorvaneError& e) {
    error = val::global("Error").new_(std::string(e.what()));
  } catch (const morvane::BareError& e) {
    error = val::global("Error").new_(std::string(e.what()));
  } catch (const std::exception& e) {
    error = faultError(where, e.what());
  } catch (...) {
    error = faultError(where, "unknown exception");
  }
  throwReleased(error.as_handle());
  __builtin_unreachable();
}

val frameMagnitudes(const val& frame) {
  return guarded([&] { return toFloat32Array(morvane::frameMagnitudes(toFloats(frame))); });
}

val framePhases(const val& frame) {
  return guarded([&] { return toFloat32Array(morvane::framePhases(toFloats(frame))); });
}

val frameFromSpectrum(const val& magnitudes, const val& phases, double n) {
  return guarded(
      [&] { return toFloat32Array(morvane::frameFromSpectrum(toFloats(magnitudes), toFloats(phases), toU32(n))); });
}

val bandlimitFrame(const val& frame, double h) {
  return guarded([&] { return toFloat32Array(morvane::bandlimitFrame(toFloats(frame), toU32(h))); });
}

val mipmaps(const val& frame, double count) {
  return guarded([&] { return toFloat32Array(morvane::mipmaps(toFloats(frame), toU32(count))); });
}

// A number as the page wrote it (1, 9.5, -1, NaN), for messages about it.
std::string numberText(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  // The shortest of the usual precisions that reads back as the same number.
  char text[32];
  for (int digits : {15, 17}) {
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    if (std::strtod(text, nullptr) == x) break;
  }
  return text;
}

// A count or index the caller must give exactly: a whole number from 0 to 2^32 − 1, otherwise
// InvalidArgument naming it, rather than the wrapping conversion the older exports apply.
std::uint32_t wholeU32(double x, const char* what) {
  if (!(x >= 0 && x <= 4294967295.0 && std::trunc(x) == x))
    throw morvane::MorvaneError::invalidArgument(std::string(what) +
                                                 " must be a whole number from 0 to 4294967295, not " + numberText(x));
  return static_cast<std::uint32_t>(x);
}

// A call's working copy lives in scratch rather than in a fresh allocation; kept for the frame
// sizes a table has, let go after an outsized one.
void releaseIfOutsized(std::vector<float>& scratch) {
  constexpr std::size_t kKept = std::size_t{1} << 16;
  if (scratch.size() > kKept) std::vector<float>().swap(scratch);
}

[[noreturn]] void throwPastEnd(std::uint32_t at, std::uint32_t room) {
  throw morvane::MorvaneError::invalidArgument("offset " + std::to_string(at) + " is past the end of a " +
                                               std::to_string(room) + "-sample array");
}

[[noreturn]] void throwNoRoom(std::uint32_t levels, std::uint32_t n, std::uint64_t total, std::uint32_t room,
                              std::uint32_t at) {
  throw morvane::MorvaneError::invalidArgument(
      std::to_string(levels) + " levels of a " + std::to_string(n) + "-sample frame take " + std::to_string(total) +
      " samples, more than the " + std::to_string(room) + " after offset " + std::to_string(at));
}

// The work of mipmapsInto, in a function that holds nothing to destroy: a failure needs no cleanup
// here, so this build's exception support puts none of its JavaScript trampolines around the calls
// inside (kept out of line so that it stays so), which for a small frame cost more than its levels.
[[gnu::noinline]] void writeMipSet(emscripten::EM_VAL frame, std::uint32_t levels, emscripten::EM_VAL out,
                                   std::uint32_t at) {
  const std::uint32_t room = arrayLength(out);
  if (at > room) throwPastEnd(at, room);
  const std::uint32_t n = arrayLength(frame);
  const std::uint64_t total = morvane::mipSetLength(n, levels);
  if (total > room - at) throwNoRoom(levels, n, total, room - at, at);
  if (total == 0) return;
  // The frame is copied in where level 0 goes, which for most frames is the frame itself: the set
  // is then made around it, and crosses back to the page in one copy.
  thread_local std::vector<float> set;
  set.resize(std::max<std::uint64_t>(total, n));
  copyIntoFloats(frame, set.data());
  morvane::mipmapsInto({set.data(), n}, levels, set);
  copyFloatsOut(out, at, set.data(), static_cast<std::uint32_t>(total));
  releaseIfOutsized(set);
}

void mipmapsInto(val frameArg, double count, val outArg, double offset) {
  guarded([&] {
    // Held by the call itself, so that a failure's unwinding lets go of both arrays.
    const val frame = std::move(frameArg), out = std::move(outArg);
    const std::uint32_t levels = wholeU32(count, "level count");
    const std::uint32_t at = wholeU32(offset, "offset");
    writeMipSet(frame.as_handle(), levels, out.as_handle(), at);
  });
}

std::uint32_t mipLength(double n, double k) { return morvane::mipLength(toU32(n), toU32(k)); }

val interpolateFrames(val a, val b, double count, bool spectral) {
  return guarded([&] {
    const Floats fa = takeFloats(a), fb = takeFloats(b);
    return toFloat32Array(morvane::interpolateFrames(fa, fb, toU32(count), spectral));
  });
}

val interpolateAt(val a, val b, val positions, bool spectral) {
  return guarded([&] {
    const Floats fa = takeFloats(a), fb = takeFloats(b), ps = takeFloats(positions);
    return toFloat32Array(morvane::interpolateAt(fa, fb, ps, spectral));
  });
}

val blendFrames(val table, double frameSize, val weights, bool spectral) {
  return guarded([&] {
    const Floats samples = takeFloats(table), w = takeFloats(weights);
    return toFloat32Array(morvane::blendFrames(samples, toU32(frameSize), w, spectral));
  });
}

val normalize(val table, double frameSize, bool perFrame, float peak) {
  return guarded([&] {
    const Floats samples = takeFloats(table);
    return toFloat32Array(morvane::normalize(samples, toU32(frameSize), perFrame, peak));
  });
}

val removeDc(val table, double frameSize) {
  return guarded([&] {
    const Floats samples = takeFloats(table);
    return toFloat32Array(morvane::removeDc(samples, toU32(frameSize)));
  });
}

val resampleTable(val table, double frameSize, double newFrameSize) {
  return guarded([&] {
    const Floats samples = takeFloats(table);
    return toFloat32Array(morvane::resampleTable(samples, toU32(frameSize), toU32(newFrameSize)));
  });
}

val alignZeroCrossings(val table, double frameSize) {
  return guarded([&] {
    const Floats samples = takeFloats(table);
    return toFloat32Array(morvane::alignZeroCrossings(samples, toU32(frameSize)));
  });
}

// For log lines only: memory grows as operations need it and never shrinks.
std::uint32_t wasmMemoryBytes() { return static_cast<std::uint32_t>(__builtin_wasm_memory_size(0) * 65536); }

// Runs once when the page has loaded the module; later calls change nothing.
void start() {
  if (faultHookInstalled) return;
  faultHookInstalled = true;
  // A failure that escapes every handler (none should) is reported before the module stops.
  std::set_terminate([] {
    reportFault("the DSP module", "terminate called");
    std::abort();
  });
}

std::vector<std::uint8_t> toBytes(const val& array) {
  return emscripten::convertJSArrayToNumberVector<std::uint8_t>(array);
}

// As takeFloats: copy in, then let go of the page's array.
std::vector<std::uint8_t> takeBytes(val& array) {
  std::vector<std::uint8_t> out = toBytes(array);
  array = val::undefined();
  return out;
}

val toUint8Array(std::span<const std::uint8_t> data) {
  return val(emscripten::typed_memory_view(data.size(), data.data())).call<val>("slice");
}

// An absent number crosses as 2^53 − 1, which no frame size or grid extent can equal.
constexpr double kAbsentNumber = 9007199254740991.0;

double optionalNumber(const std::optional<std::uint32_t>& v) { return v ? static_cast<double>(*v) : kAbsentNumber; }

// A decode result crosses as a shared pointer because this Emscripten registers its handles
// with the garbage collector's finalizer only for smart pointers: a result the page drops
// without `delete()` is then still released when its handle is collected.
using DecodedHandle = std::shared_ptr<morvane::DecodedAudio>;

DecodedHandle decodeWav(val bytes) {
  return guarded([&] { return std::make_shared<morvane::DecodedAudio>(morvane::decodeWav(takeBytes(bytes))); });
}

DecodedHandle decodeSurge(val bytes) {
  return guarded([&] { return std::make_shared<morvane::DecodedAudio>(morvane::decodeSurge(takeBytes(bytes))); });
}

val encodeWav(val samples, double frameSize, double sampleRate, double bitDepth, bool tag, double rows, double layers) {
  return guarded([&] {
    const Floats table = takeFloats(samples);
    return toUint8Array(morvane::encodeWav(table, toU32(frameSize), toU32(sampleRate), toU32(bitDepth), tag,
                                           toU32(rows), toU32(layers)));
  });
}

val encodeSurge(val samples, double frameSize, bool sixteenBit) {
  return guarded([&] {
    const Floats table = takeFloats(samples);
    return toUint8Array(morvane::encodeSurge(table, toU32(frameSize), sixteenBit));
  });
}

// Each read of `samples` is a new copy; the page reads it once.
val decodedSamples(const morvane::DecodedAudio& d) { return toFloat32Array(d.samples); }
std::uint32_t decodedSampleRate(const morvane::DecodedAudio& d) { return d.sampleRate; }
std::uint16_t decodedChannels(const morvane::DecodedAudio& d) { return d.channels; }
bool decodedChannelsDiffer(const morvane::DecodedAudio& d) { return d.channelsDiffer; }
std::uint16_t decodedBitsPerSample(const morvane::DecodedAudio& d) { return d.bitsPerSample; }
double decodedFrameSizeHint(const morvane::DecodedAudio& d) { return optionalNumber(d.frameSizeHint); }
double decodedSurgeFrameSize(const morvane::DecodedAudio& d) { return optionalNumber(d.surgeFrameSize); }
double decodedGridCols(const morvane::DecodedAudio& d) { return optionalNumber(d.gridCols); }
double decodedGridRows(const morvane::DecodedAudio& d) { return optionalNumber(d.gridRows); }
double decodedGridLayers(const morvane::DecodedAudio& d) { return optionalNumber(d.gridLayers); }

// Attribute numbers arrive as plain numbers and are checked here, so that −1 (or any number
// outside 0 to 15) is caught the same way in every build rather than by a debug-only range check.
bool isAttribute(double attribute) { return attribute >= 0 && attribute < morvane::kAttributeCount; }

val applyAttr(val frame, double attribute, float amount) {
  return guarded([&] {
    // Taken before the check: a throw abandons this frame, and the page's array with it.
    const Floats f = takeFloats(frame);
    if (!isAttribute(attribute)) throw morvane::BareError("unknown attribute");
    return toFloat32Array(morvane::applyAttr(f, static_cast<std::uint32_t>(attribute), amount));
  });
}

// An axis whose number is not an attribute (the page passes −1) has none.
std::uint32_t axisAttribute(double attribute) {
  return isAttribute(attribute) ? static_cast<std::uint32_t>(attribute) : morvane::kAttributeCount;
}

val propagate(val seed, double cols, double rows, double layers, double xAttr, float xRange, double yAttr, float yRange,
              double zAttr, float zRange, bool centered, bool normalize, double noiseSeed) {
  return guarded([&] {
    const Floats s = takeFloats(seed);
    return toFloat32Array(morvane::propagate(s, toU32(cols), toU32(rows), toU32(layers), axisAttribute(xAttr), xRange,
                                             axisAttribute(yAttr), yRange, axisAttribute(zAttr), zRange, centered,
                                             normalize, toU32(noiseSeed)));
  });
}

double detectPeriod(val samples, double sampleRate, float minHz, float maxHz) {
  return guarded([&] {
    const Floats x = takeFloats(samples);
    const std::optional<float> period = morvane::detectPeriod(x, toU32(sampleRate), minHz, maxHz);
    return period ? static_cast<double>(*period) : kAbsentNumber;
  });
}

val extractCycles(val samples, float period, double frameCount, double frameSize, bool snap) {
  return guarded([&] {
    const Floats x = takeFloats(samples);
    return toFloat32Array(morvane::extractCycles(x, period, toU32(frameCount), toU32(frameSize), snap));
  });
}

val spectralSnapshots(val samples, double sampleRate, double frameCount, double frameSize, float fundamentalHz,
                      double window, double maxHarmonic) {
  return guarded([&] {
    const Floats x = takeFloats(samples);
    return toFloat32Array(morvane::spectralSnapshots(x, toU32(sampleRate), toU32(frameCount), toU32(frameSize),
                                                     fundamentalHz, toU32(window), toU32(maxHarmonic)));
  });
}

val sliceFixed(val samples, double frameSize) {
  return guarded([&] {
    const Floats x = takeFloats(samples);
    return toFloat32Array(morvane::sliceFixed(x, toU32(frameSize)));
  });
}

}  // namespace

EMSCRIPTEN_BINDINGS(morvane) {
  emscripten::function("frameMagnitudes", &frameMagnitudes);
  emscripten::function("framePhases", &framePhases);
  emscripten::function("frameFromSpectrum", &frameFromSpectrum);
  emscripten::function("bandlimitFrame", &bandlimitFrame);
  emscripten::function("mipmaps", &mipmaps);
  emscripten::function("mipmapsInto", &mipmapsInto);
  emscripten::function("mipLength", &mipLength);
  emscripten::function("interpolateFrames", &interpolateFrames);
  emscripten::function("interpolateAt", &interpolateAt);
  emscripten::function("blendFrames", &blendFrames);
  emscripten::function("normalize", &normalize);
  emscripten::function("removeDc", &removeDc);
  emscripten::function("resampleTable", &resampleTable);
  emscripten::function("alignZeroCrossings", &alignZeroCrossings);
  emscripten::function("wasmMemoryBytes", &wasmMemoryBytes);
  emscripten::function("start", &start);

  // A decode result lives in module memory until the page calls `delete()` on it, or, as a
  // safety net, until the garbage collector collects a handle the page dropped.
  emscripten::class_<morvane::DecodedAudio>("DecodedAudio")
      .smart_ptr<DecodedHandle>("DecodedAudioHandle")
      .property("samples", &decodedSamples)
      .property("sampleRate", &decodedSampleRate)
      .property("channels", &decodedChannels)
      .property("channelsDiffer", &decodedChannelsDiffer)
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
  emscripten::function("applyAttr", &applyAttr);
  emscripten::function("propagate", &propagate);
  emscripten::function("detectPeriod", &detectPeriod);
  emscripten::function("extractCycles", &extractCycles);
  emscripten::function("spectralSnapshots", &spectralSnapshots);
  emscripten::function("sliceFixed", &sliceFixed);
}
