// Text from the page as the host's own windows show it: a name on one line that reads as it is, and a message of
// a size a dialog can lay out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumatrope {

// `text` on one line, each character that would hide, move or reorder what follows it made visible: tabs, line
// feeds and the other line and paragraph breaks (U+0085, U+2028, U+2029) become a space, every other control
// character (NUL included) and every format character (Unicode category Cf: direction marks and overrides, zero
// widths, isolates) becomes U+FFFD, as does a byte that is not UTF-8.
std::string oneLineText(std::string_view text);

// `text` when it has at most `limit` characters, else its first `limit` - 1 with "…" after them: cut between
// characters, and never longer than `limit`, so that a text cut once is not cut again.
std::string cutText(std::string_view text, std::size_t limit);

// A name put into a sentence: on one line, and wrapped in U+2068 … U+2069 (first strong isolate … pop directional
// isolate), so that a name written right to left keeps its direction to itself and can't reorder the sentence
// around it. The name's own isolates are format characters and are already gone, so it can't close this one.
std::string isolatedName(std::string_view name);

}  // namespace lumatrope
