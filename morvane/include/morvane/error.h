// The DSP module's one error type: a kind and a message text.
#pragma once

#include <stdexcept>
#include <string>

namespace morvane {

enum class ErrorKind { InvalidFormat, Unsupported, InvalidArgument };

// A failure caused by the caller's input. `what()` is the full message the page sees: the kind's
// prefix ("invalid format: ", "unsupported: ", "invalid argument: ") followed by the text.
class MorvaneError : public std::runtime_error {
 public:
  MorvaneError(ErrorKind kind, const std::string& text);

  ErrorKind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }

  static MorvaneError invalidFormat(const std::string& text) { return {ErrorKind::InvalidFormat, text}; }
  static MorvaneError unsupported(const std::string& text) { return {ErrorKind::Unsupported, text}; }
  static MorvaneError invalidArgument(const std::string& text) { return {ErrorKind::InvalidArgument, text}; }

 private:
  ErrorKind kind_;
  std::string text_;
};

// A few argument checks report a bare message with no kind prefix ("unknown attribute", …).
class BareError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const char* errorPrefix(ErrorKind kind) noexcept;

}  // namespace morvane
