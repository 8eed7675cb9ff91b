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

// The most characters of a tooltip, as many as the page's title guard leaves a `title`: GTK lays a tooltip's whole
// text out on the main loop, and a megabyte of it held the window for seconds.
inline constexpr std::size_t kTooltipChars = 300;

// A tooltip's text as the window shows it, in the form the title guard leaves a `title` in, so that a tooltip reads
// alike whatever it came from: cut to kTooltipChars as cutText cuts, then each line or paragraph break (tab, line
// feed, vertical tab, form feed, carriage return, U+0085, U+2028, U+2029) a space and each other control character
// U+FFFD, as is a byte that is not UTF-8. A text in that form already is left as it is.
std::string tooltipText(std::string_view text);

// A name put into a sentence: on one line, and wrapped in U+2068 … U+2069 (first strong isolate … pop directional
// isolate), so that a name written right to left keeps its direction to itself and can't reorder the sentence
// around it. The name's own isolates are format characters and are already gone, so it can't close this one.
std::string isolatedName(std::string_view name);

}  // namespace lumatrope
