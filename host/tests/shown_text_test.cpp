// A page's text cut to a size a dialog can lay out: between characters, never past the limit, and stable.
#include "shell/shown_text.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace lumatrope {
namespace {

TEST(ShownText, ALongTextIsCutOnceBetweenCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t limit;
    std::string cut;
  };
  const Case cases[] = {
      {"short", "abc", 5, "abc"},
      {"at the limit", "abcde", 5, "abcde"},
      {"one past", "abcdef", 5, "abcd\u2026"},
      {"two-byte characters", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},
      {"a four-byte character at the cut", "ab\U0001F3B9cd", 3, "ab\u2026"},
      {"a byte that is not UTF-8 counts as one",
       "a\xff"
       "bcd",
       3, "a\xff\u2026"},
      {"ends in an ellipsis already", "abcd\u2026", 5, "abcd\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = cutText(c.text, c.limit);
    EXPECT_EQ(cut, c.cut);
    // Cut again, it stays as it is: a text the host cut is not cut a second time.
    EXPECT_EQ(cutText(cut, c.limit), cut);
  }
  const std::string megabytes(5 << 20, 'x');
  const std::string cut = cutText(megabytes, 4000);
  EXPECT_EQ(g_utf8_strlen(cut.c_str(), -1), 4000);
}

// A tooltip from any source reads as a `title` the page's guard tidied: cut to 300 characters, on one line, its
// control characters visible, and a tidy text left as it is.
TEST(ShownText, ATooltipIsCutAndTidiedAsTheTitleGuardTidiesATitle) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const std::string megabyte(1 << 20, 'T');
  const Case cases[] = {
      {"tidy already", "Add a folder of wavetables to the library", "Add a folder of wavetables to the library"},
      {"breaks", "a\tb\nc\vd\fe\rf\u0085g\u2028h\u2029i", "a b c d e f g h i"},
      {"controls",
       "a\x01"
       "b\x1b"
       "c\x7f"
       "d\u0080"
       "e\u009f",
       "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFD"},
      {"format characters stay (an emoji's joiner)", "\U0001F469\u200d\U0001F4BB", "\U0001F469\u200d\U0001F4BB"},
      {"a byte that is not UTF-8",
       "a\xff"
       "b",
       "a\uFFFDb"},
      {"a megabyte", megabyte + "\nend", std::string(299, 'T') + "\u2026"},
      {"a break inside what is kept", "x\n" + megabyte, "x " + std::string(297, 'T') + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = tooltipText(c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(tooltipText(shown), shown);
  }
}

}  // namespace
}  // namespace lumatrope
