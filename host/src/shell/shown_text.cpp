/*
 * Decodes page text one UTF-8 character at a time and builds the form shown. Cutting and rewriting
 * both step one byte past input that doesn't decode, so the lengths they count agree. A tooltip is
 * cut before it is rewritten, and a name is cleaned before its isolates go on.
 */
#include "shell/shown_text.h"

#include <glib.h>

namespace lumatrope {
namespace {

constexpr std::string_view kReplacement = "\uFFFD";

void append(std::string& out, gunichar c) {
  // GLib may write up to six bytes and adds no terminator, so the returned length is what counts.
  char bytes[6];
  out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
}

}  // namespace

std::string oneLineText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  while (at < end) {
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      // One replacement per byte that starts no character, as a decoder that keeps going would give.
      out += kReplacement;
      ++at;
      continue;
    }
    at = g_utf8_next_char(at);
    const GUnicodeType type = g_unichar_type(c);
    // Tested before the control category, which holds tab, line feed and U+0085 too and would turn
    // them into U+FFFD.
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 ||
        type == G_UNICODE_LINE_SEPARATOR || type == G_UNICODE_PARAGRAPH_SEPARATOR) {
      out += ' ';
    } else if (type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT) {
      out += kReplacement;
    } else {
      append(out, c);
    }
  }
  return out;
}

std::string cutText(std::string_view text, std::size_t limit) {
  // Without this, limit - 1 would wrap round.
  if (limit == 0) return {};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  const char* keep = at;  // where the first limit - 1 characters end
  for (std::size_t count = 0; at < end && count < limit; ++count) {
    if (count == limit - 1) keep = at;
    // A byte that starts no character counts as one, as oneLineText shows it.
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    at = (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) ? at + 1 : g_utf8_next_char(at);
  }
  // With limit 3, "abc" ends the loop at its end and comes back whole; "abcd" stops before "d"
  // with keep after "ab", giving "ab…".
  if (at >= end) return std::string(text);
  return std::string(text.substr(0, static_cast<std::size_t>(keep - text.data()))) + "\u2026";
}

std::string tooltipText(std::string_view text) {
  const std::string cut = cutText(text, kTooltipChars);
  std::string out;
  out.reserve(cut.size());
  const char* at = cut.data();
  const char* const end = cut.data() + cut.size();
  while (at < end) {
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += kReplacement;
      ++at;
      continue;
    }
    at = g_utf8_next_char(at);
    // Format characters such as direction marks pass unchanged here, unlike in oneLineText.
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
      out += ' ';
    } else if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      out += kReplacement;
    } else {
      append(out, c);
    }
  }
  return out;
}

// Wrapping first would have oneLineText replace these isolates as well.
std::string isolatedName(std::string_view name) { return "\u2068" + oneLineText(name) + "\u2069"; }

}  // namespace lumatrope
