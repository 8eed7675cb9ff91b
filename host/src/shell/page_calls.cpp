// The page's calls as a window receives them: the size bound, and the order kept behind large calls.
#include "shell/page_calls.h"

#include <glib.h>

#include <deque>
#include <optional>
#include <utility>

#include "gobject_ptr.h"

namespace lumatrope {
namespace {

std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

std::variant<std::string, std::string> callText(JSCValue* value, std::size_t maxBytes) {
  using Text = std::variant<std::string, std::string>;
  if (!jsc_value_is_string(value)) return Text(std::in_place_index<1>, "the bridge received a malformed call");
  const Text refused(std::in_place_index<1>, "the bridge refused a call larger than " + sizeText(maxBytes));
  // A string's length in UTF-16 units, which its UTF-8 form is never shorter than.
  const GObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
  if (!length || !jsc_value_is_number(length.get()) || !(jsc_value_to_double(length.get()) <= double(maxBytes))) {
    return refused;
  }
  const std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), g_free);
  std::string out = text ? text.get() : "";
  if (out.size() > maxBytes) return refused;
  return Text(std::in_place_index<0>, std::move(out));
}

// What the window's calls share with the decoding under way on the workers, which may end after the window.
struct PageCalls::State {
  // A call taken and not handed on yet; `parsed` is set once it is decoded.
  struct Waiting {
    std::optional<Parsed> parsed;
    Reply answer;
  };

  Dispatch dispatch;
  Post offload;
  Post toMain;
  std::size_t largeBytes;
  // In the page's order; the first is the one the others wait behind.
  std::deque<std::shared_ptr<Waiting>> waiting;

  // Hands on the decoded calls at the front. Each leaves the queue before it is handed on, so a call taken
  // meanwhile (a handler that runs a nested main loop) goes behind the rest, or at once when none waits.
  void handOn() {
    while (!waiting.empty() && waiting.front()->parsed) {
      const std::shared_ptr<Waiting> first = std::move(waiting.front());
      waiting.pop_front();
      dispatch(std::move(*first->parsed), std::move(first->answer));
    }
  }
};

PageCalls::PageCalls(Dispatch dispatch, Post offload, Post toMain, std::size_t largeBytes)
    : state_(std::make_shared<State>()) {
  state_->dispatch = std::move(dispatch);
  state_->offload = std::move(offload);
  state_->toMain = std::move(toMain);
  state_->largeBytes = largeBytes;
}

void PageCalls::take(std::string text, Reply answer) {
  State& state = *state_;
  const bool large = text.size() >= state.largeBytes;
  if (!large && state.waiting.empty()) {
    state.dispatch(parseBridgeMessage(text), std::move(answer));
    return;
  }
  auto call = std::make_shared<State::Waiting>(State::Waiting{std::nullopt, std::move(answer)});
  state.waiting.push_back(call);
  if (!large) {
    call->parsed = parseBridgeMessage(text);
    return;
  }
  // The call itself stays on the main thread; only its text goes to the worker and its decoding comes back.
  state.offload([weak = std::weak_ptr<State>(state_), call, toMain = state.toMain, text = std::move(text)] {
    auto parsed = std::make_shared<Parsed>(parseBridgeMessage(text));
    toMain([weak, call, parsed] {
      call->parsed = std::move(*parsed);
      if (const auto state = weak.lock()) state->handOn();
    });
  });
}

}  // namespace lumatrope
