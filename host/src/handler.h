// The one shape of every command and service handler — a plain function from its decoded arguments and a
// context to a result — and how a result or a throw becomes the call's one answer.
#pragma once

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "args.h"
#include "blocking_pool.h"
#include "reply.h"
#include "stack_guard.h"

namespace lumatrope {

// What a handler ends with: a value, or an error text that reaches the page unchanged.
struct Result {
  bool ok;
  nlohmann::json value;
  std::string error;
  // A value already written as compact JSON, sent as it is (an object whose members keep their order).
  std::optional<std::string> text;
  static Result success(nlohmann::json v) { return {true, std::move(v), {}, {}}; }
  static Result successText(std::string json) { return {true, nullptr, {}, std::move(json)}; }
  static Result failure(std::string e) { return {false, nullptr, std::move(e), {}}; }
};

// Answers with a handler's result.
void answer(Reply& reply, Result result);

// Runs `body`. A throw rejects `reply`, when it is still unanswered: an ArgumentError with its own text, any
// other exception with "command <name> failed: <what>".
void rejectOnThrow(Reply& reply, std::string_view name, const std::function<void()>& body);

// The pool adapter: runs `body` (a Result()) as a detached task on `pool` and answers `reply` with its
// result or its throw. The task owns the reply and everything `body` captured, so the caller may return at
// once; the thread is named and guarded for overflow reports first.
template <class Body>
void settleOnPool(asio::thread_pool& pool, std::string name, Reply reply, Body body) {
  asio::post(pool, [name = std::move(name), reply = std::move(reply), body = std::move(body)]() mutable {
    guardPoolThread();
    rejectOnThrow(reply, name, [&] { answer(reply, body()); });
  });
}

// The same on a blocking pool. When no thread can be started the task is dropped, and with it the reply,
// which then rejects the call.
template <class Body>
void settleOnPool(BlockingPool& pool, std::string name, Reply reply, Body body) {
  try {
    pool.post([name = std::move(name), reply = std::move(reply), body = std::move(body)]() mutable {
      guardPoolThread();
      rejectOnThrow(reply, name, [&] { answer(reply, body()); });
    });
  } catch (const std::system_error&) {
  }
}

}  // namespace lumatrope
