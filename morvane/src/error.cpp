// Messages of the module's error type.
#include "morvane/error.h"

namespace morvane {

const char* errorPrefix(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::InvalidFormat:
      return "invalid format: ";
    case ErrorKind::Unsupported:
      return "unsupported: ";
    case ErrorKind::InvalidArgument:
      return "invalid argument: ";
  }
  // A kind that matches no case above ends here, so its message gets no prefix.
  return "";
}

// what() returns the prefixed message, "unsupported: x" for Unsupported and "x", while text_ holds
// the text without its prefix.
MorvaneError::MorvaneError(ErrorKind kind, const std::string& text)
    : std::runtime_error(errorPrefix(kind) + text), kind_(kind), text_(text) {}

}  // namespace morvane
