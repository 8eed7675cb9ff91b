// Argument decoding: the getters and the texts they refuse with.
#include "args.h"

namespace lumatrope {

// The getters turn one call's payload into typed values, or refuse it with an error text that
// names the key and the command. Each getter finds its value through `member`, which works on
// `json()`, so raw bytes or a payload that is no object look the same as a missing key unless the
// getter checks for them first. Refusals go through `fail`, which adds the stored command name.
// The free functions bound what a page's value can cost: how deeply it nests, and how much of it
// an error text repeats.
ArgumentError argumentError(std::string_view key, std::string_view command, std::string_view detail) {
  return ArgumentError("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                       "`: " + std::string(detail));
}

ArgumentError argumentError(std::string_view command, std::string_view detail) {
  return ArgumentError("invalid args for command " + std::string(command) + ": " + std::string(detail));
}

// The stack holds each node with the number of containers around it. With limit 1, [[]] starts at
// depth 0 and passes, then its inner list is taken at depth 1, and 1 + 1 > 1 gives true.
bool nestedDeeperThan(const nlohmann::json& value, std::size_t limit) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    // Copied out, not bound by reference, since the pop destroys the entry.
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth + 1 > limit) return true;
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

namespace {

// Longer texts are cut: an error names the value, it does not return it.
constexpr std::size_t kExcerptBytes = 96;

}  // namespace

std::string excerptText(std::string_view text) {
  if (text.size() <= kExcerptBytes) return std::string(text);
  // text[cut] is the first byte dropped. If a two-byte character sits at bytes 95 and 96, the cut
  // moves back to 95 and the whole character goes.
  std::size_t cut = kExcerptBytes;
  // Never inside a UTF-8 sequence: back up over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

std::string_view leadingBytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // Can be empty: a three-byte character with maxBytes 2 backs up to 0. The result points into the
  // caller's text.
  return text.substr(0, cut);
}

std::string excerpt(const nlohmann::json& value) {
  // With the default handler, dump throws on invalid UTF-8, and the refusal being written would be
  // lost to another exception.
  const auto replace = nlohmann::json::error_handler_t::replace;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > kExcerptBytes) return "a text of " + std::to_string(text.size()) + " bytes";
    return value.dump(-1, ' ', false, replace);
  }
  if (!value.is_structured()) return value.dump(-1, ' ', false, replace);
  // Small and flat: shown as it came. Anything else only by its kind and size.
  if (value.size() <= 8 && !nestedDeeperThan(value, 1)) {
    // Up to eight scalars can still include a long text, so the length is measured once written
    // out.
    std::string text = value.dump(-1, ' ', false, replace);
    if (text.size() <= kExcerptBytes) return text;
  }
  return std::string(value.is_array() ? "a list of " : "an object of ") + std::to_string(value.size()) +
         (value.size() == 1 ? " item" : " items");
}

Args::Args(Payload payload, std::string command) : payload_(std::move(payload)), command_(std::move(command)) {}

const nlohmann::json& Args::json() const {
  // A shared null, so that a reference can be returned for raw bytes too.
  static const nlohmann::json none;
  const auto* value = std::get_if<nlohmann::json>(&payload_);
  return value ? *value : none;
}

const nlohmann::json* Args::member(std::string_view key) const {
  const nlohmann::json& value = json();
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  // Points into the payload, so it is valid no longer than this object.
  return it == value.end() ? nullptr : &*it;
}

const nlohmann::json& Args::object(std::string_view key) const {
  // Lets a caller look up options without a null check; a member of another type reads as left
  // out.
  static const nlohmann::json none = nlohmann::json::object();
  const auto* value = member(key);
  return value && value->is_object() ? *value : none;
}

void Args::fail(std::string_view key, std::string_view detail) const { throw argumentError(key, command_, detail); }

std::string Args::string(std::string_view key) const {
  const auto* value = member(key);
  if (!value) fail(key, "expected a string, the key is missing");
  if (!value->is_string()) fail(key, "expected a string");
  return value->get<std::string>();
}

std::optional<std::string> Args::optionalString(std::string_view key) const {
  const auto* value = member(key);
  if (!value || value->is_null()) return std::nullopt;
  // Only absent and null count as nothing; a number here is still refused.
  return string(key);
}

std::vector<std::string> Args::stringList(std::string_view key) const {
  // Checked first, since raw bytes read as null JSON and would get the vaguer text below.
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload_)) {
    fail(key, "the command takes a JSON object, not raw bytes");
  }
  if (!json().is_object()) fail(key, "the arguments are not an object");
  const auto* value = member(key);
  if (!value) fail(key, "missing key `" + std::string(key) + "`");
  if (!value->is_array()) fail(key, std::string("expected a list of strings, found ") + value->type_name());
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) fail(key, std::string("expected a string in the list, found ") + item.type_name());
    out.push_back(item.get<std::string>());
  }
  return out;
}

long long Args::integer(std::string_view key, std::string_view expected) const {
  const auto* value = member(key);
  // 3 is accepted but 3.0 is refused, as the parser stores it as a float.
  if (!value || !value->is_number_integer()) fail(key, expected);
  return value->get<long long>();
}

double Args::number(std::string_view key, std::string_view expected) const {
  const auto* value = member(key);
  if (!value || !value->is_number()) fail(key, expected);
  return value->get<double>();
}

}  // namespace lumatrope
