// Turning a handler's result or throw into the call's answer.
#include "handler.h"

#include <exception>

namespace lumatrope {

void answer(Reply& reply, Result result) {
  // Checked first because successText leaves `value` null: the next branch would answer null
  // instead of the written JSON.
  if (result.ok && result.text) {
    reply.resolveText(std::move(*result.text));
  } else if (result.ok) {
    reply.resolve(result.value);
  } else {
    reply.reject(std::move(result.error));
  }
}

void rejectOnThrow(Reply& reply, std::string_view name, const std::function<void()>& body) {
  try {
    // Callers run both the handler and `answer` inside `body`, so a throw from either ends in a
    // catch below.
    body();
  } catch (const ArgumentError& e) {
    reply.reject(e.what());
  } catch (const std::exception& e) {
    reply.reject("command " + std::string(name) + " failed: " + e.what());
  } catch (...) {
    reply.reject("command " + std::string(name) + " failed");
  }
}

}  // namespace lumatrope
