// The page's calls as a window receives them: read from the engine within a size bound, decoded, and handed on
// in the order the page made them, whatever their size.
#pragma once

#include <jsc/jsc.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "reply.h"
#include "shell/bridge.h"

namespace lumatrope {

// Calls of this many bytes or more are decoded off the main thread; the page's ordinary calls are a few
// hundred bytes, and decoding 64 KiB takes well under a millisecond.
inline constexpr std::size_t kLargeCallBytes = 64 * 1024;

// The largest call the bridge takes. The page's calls are small JSON (file bytes go over the program's own
// scheme), the largest a log line the page cuts to 64 KiB; reading a 100 MB value out of the engine alone
// holds the main thread half a second.
inline constexpr std::size_t kMaxCallBytes = 1024 * 1024;

// The call's text, or the error that refuses it: a value that is no string, or one past `maxBytes`. The
// size is read first, unconverted, so a huge value costs the main thread nothing; one of at most
// `maxBytes` UTF-16 units is converted, and refused when its UTF-8 form is past `maxBytes` all the same.
// Main thread.
std::variant<std::string, std::string> callText(JSCValue* value, std::size_t maxBytes = kMaxCallBytes);

// Hands the calls of one page on to `dispatch` in the order they were taken. A small call is decoded at once;
// a large one is decoded by `offload` (on a worker), which posts its result back through `toMain`, and
// every later call waits behind it. Answers may still come in any order; a call that waits is answered
// too (rejected) if its order goes before it is handed on. Main thread only, but for the work it offloads.
class PageCalls {
 public:
  using Parsed = std::variant<BridgeMessage, std::string>;
  using Dispatch = std::function<void(Parsed parsed, Reply answer)>;
  using Post = std::function<void(std::function<void()> task)>;

  PageCalls(Dispatch dispatch, Post offload, Post toMain, std::size_t largeBytes = kLargeCallBytes);

  void take(std::string text, Reply answer);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lumatrope
