// The reply channel: one answer per call, whatever the body does.
#include "reply.h"

#include <exception>
#include <utility>

namespace lumatrope {

Reply::Reply(Sink sink) : sink_(std::move(sink)) {}

// A moved-from std::function may keep its target; without the null, the source's destructor could
// answer the call too.
Reply::Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The call this object still holds is settled before its sink is overwritten.
    if (sink_) reject("the command ended without an answer");
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) reject("the command ended without an answer");
}

void Reply::resolve(const nlohmann::json& value) {
  if (!sink_) return;
  std::string text;
  try {
    // dump throws on a string that isn't UTF-8; the sink is still held here, so reject can answer.
    text = value.dump();
  } catch (const std::exception& e) {
    reject(std::string("the command's answer cannot be sent: ") + e.what());
    return;
  }
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(Answer{true, std::move(text)});
}

void Reply::resolveText(std::string json) {
  if (!sink_) return;
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(Answer{true, std::move(json)});
}

void Reply::reject(std::string text) {
  if (!sink_) return;
  // The member is emptied before the sink runs, so a resolve or reject made from inside it does
  // nothing.
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(Answer{false, std::move(text)});
}

}  // namespace lumatrope
