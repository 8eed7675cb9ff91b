// The arguments of one page call, decoded by key, and the invalid-arguments texts of every command.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumatrope {

// A page's argument payload: a JSON value, or raw bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Thrown while decoding a page argument; its text names the key, when there is one, and the command.
struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "invalid args `<key>` for command `<command>`: <detail>".
ArgumentError argumentError(std::string_view key, std::string_view command, std::string_view detail);
// "invalid args for command <command>: <detail>", for a payload refused as a whole.
ArgumentError argumentError(std::string_view command, std::string_view detail);

// How deeply arrays and objects may nest in a page's arguments. The page's own calls nest five levels at
// most (a dialog's filter list); a value nested far deeper can only be an attack, and copying or writing it
// out recurses once per level, which a few hundred kilobytes of brackets take past the end of the stack.
inline constexpr std::size_t kMaxArgumentDepth = 64;

// True when arrays and objects nest more than `limit` levels deep in `value` (a scalar is 0 levels, [] is 1).
// Walks without recursing, so it is safe on any value the parser built.
bool nestedDeeperThan(const nlohmann::json& value, std::size_t limit);

// A page value as an error text may show it: whole when it is short, else its kind and size, so that no
// error ever carries a whole argument back.
std::string excerpt(const nlohmann::json& value);
std::string excerptText(std::string_view text);

// The longest start of `text` of at most `maxBytes` bytes that ends on no part of a UTF-8 sequence: a page's
// text kept to a bound before anything else is done with it.
std::string_view leadingBytes(std::string_view text, std::size_t maxBytes);

// The payload of one call with the command name its error texts carry. Each getter decodes one key when
// the body asks for it and throws the ArgumentError above when the value is missing or of another type;
// members the body never asks for are ignored.
class Args {
 public:
  Args(Payload payload, std::string command);

  const std::string& command() const { return command_; }
  // The JSON payload as a whole; null for raw bytes.
  const nlohmann::json& json() const;
  // The member `key`, or null when it is absent or the payload is no object.
  const nlohmann::json* member(std::string_view key) const;
  // The member `key` when it is an object; otherwise an empty object (an options block left out).
  const nlohmann::json& object(std::string_view key) const;

  std::string string(std::string_view key) const;
  // Nothing when the member is absent or null.
  std::optional<std::string> optionalString(std::string_view key) const;
  // Raw bytes and a payload that is no object are refused with the key named too.
  std::vector<std::string> stringList(std::string_view key) const;
  // An integer member; `expected` is the whole detail of the text for a missing or mistyped one.
  long long integer(std::string_view key, std::string_view expected) const;
  double number(std::string_view key, std::string_view expected) const;

  // Throws the ArgumentError for `key` of this command.
  [[noreturn]] void fail(std::string_view key, std::string_view detail) const;

 private:
  Payload payload_;
  std::string command_;
};

}  // namespace lumatrope
