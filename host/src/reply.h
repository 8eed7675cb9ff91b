// The reply channel of one page call, which settles the page's pending promise exactly once.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace lumatrope {

// The answer to one page call: a compact JSON value, or an error text.
struct Answer {
  bool ok;
  std::string text;
};

// It answers exactly once: the first resolve or reject wins, later ones are ignored, and a reply dropped
// without an answer rejects the call so the page is never left waiting. Callable from any thread.
class Reply {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Reply(Sink sink);
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void resolve(const nlohmann::json& value);
  // `json` must be one compact JSON value already.
  void resolveText(std::string json);
  void reject(std::string text);

 private:
  Sink sink_;
};

}  // namespace lumatrope
