// Port names as the page sees them and as the log writes them.
#include "midi/names.h"

#include <glib.h>

#include <cstdio>

namespace lumatrope::midi {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of `text` without a trailing " <digits>:<digits>", or its whole length when it has none.
std::size_t withoutSuffix(std::string_view text) {
  std::size_t end = text.size();
  std::size_t i = end;
  while (i > 0 && isDigit(text[i - 1])) --i;
  if (i == end || i == 0 || text[i - 1] != ':') return end;
  std::size_t colon = --i;
  while (i > 0 && isDigit(text[i - 1])) --i;
  // A space must precede the client digits, so "Port:20:0" and a bare "20:0" keep their full
  // length.
  if (i == colon || i == 0 || text[i - 1] != ' ') return end;
  // For "Synth:Port 1 20:0", 17 bytes long, i stops at 13 and the result is 12, which leaves
  // "Synth:Port 1".
  return i - 1;
}

}  // namespace

std::string shownName(std::string_view systemName) {
  const std::string_view name = systemName.substr(0, withoutSuffix(systemName));
  // The cut view isn't NUL-terminated at its end, so its length is passed; returning copies the
  // buffer before g_autofree releases it.
  g_autofree gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
  return valid;
}

std::string listNotation(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t n = 0; n < names.size(); ++n) {
    if (n > 0) out += ", ";
    out += '"';
    for (const char c : names[n]) {
      // Where char is signed, the bytes of UTF-8 letters are negative and would pass the test
      // below 0x20 as control characters.
      const auto byte = static_cast<unsigned char>(c);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (byte < 0x20 || byte == 0x7f) {
            char escaped[12];
            std::snprintf(escaped, sizeof escaped, "\\u{%x}", byte);
            out += escaped;
          } else {
            out += c;
          }
      }
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace lumatrope::midi
