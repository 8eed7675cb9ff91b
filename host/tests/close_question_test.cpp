// The close question's text: how many tables, and a long name shown cut between characters.
#include "shell/close_question.h"

#include <gtest/gtest.h>

namespace lumatrope {
namespace {

TEST(CloseQuestion, NamesOneTableAndCountsSeveral) {
  struct Case {
    std::size_t count;
    std::string name;
    std::string question;
  };
  const std::string a96(96, 'a');
  const Case cases[] = {
      {1, "Pad", "Quit and discard unsaved changes to \u201c\u2068Pad\u2069\u201d?"},
      {1, "  Pad \t", "Quit and discard unsaved changes to \u201c\u2068Pad\u2069\u201d?"},
      {1, "", "Quit and discard unsaved changes to \u201cUntitled\u201d?"},
      {1, "   ", "Quit and discard unsaved changes to \u201cUntitled\u201d?"},
      {3, "", "Quit and discard unsaved changes to 3 tables?"},
      {2, "Pad", "Quit and discard unsaved changes to 2 tables?"},
      {1, a96, "Quit and discard unsaved changes to \u201c\u2068" + a96 + "\u2069\u201d?"},
      {1, a96 + "b", "Quit and discard unsaved changes to \u201c\u2068" + a96 + "\u2026\u2069\u201d?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(closeQuestion(c.count, c.name), c.question);
  }
}

TEST(CloseQuestion, ALongNameIsCutBetweenCharacters) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::string a95(95, 'a'), a94(94, 'a');
  const Case cases[] = {
      // A two-byte character across the limit goes whole; one that ends on it stays.
      {a95 + "\u00e9x", a95 + "\u2026"},
      {a94 + "\u00e9x", a94 + "\u00e9\u2026"},
      // A four-byte character that would be split goes whole.
      {a94 + "\U0001F3B9", a94 + "\u2026"},
      {std::string(40, 'a') + std::string(20, 'b'), std::string(40, 'a') + std::string(20, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = shortenedName(c.name);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(shown.size(), kQuestionNameBytes + 3);
  }
}

// The logout's reason names the tables as the question does, whatever the question does to a name.
TEST(CloseQuestion, TheLogoutReasonNamesTheTablesAsTheQuestionDoes) {
  struct Case {
    std::size_t count;
    std::string name;
    std::string reason;
  };
  const std::string a96(96, 'a');
  const Case cases[] = {
      {1, " Pad ", "Unsaved changes to \u201c\u2068Pad\u2069\u201d"},
      {1, "", "Unsaved changes to \u201cUntitled\u201d"},
      {1, a96 + "b", "Unsaved changes to \u201c\u2068" + a96 + "\u2026\u2069\u201d"},
      {3, "Pad", "Unsaved changes to 3 tables"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unsavedReason(c.count, c.name), c.reason);
  }
}

// Names a page could send to hide, cut or turn the question: each is shown whole, on one line, with what it holds
// made visible, and the question still ends in its closing quote and "?".
TEST(CloseQuestion, AHostileNameShowsAsItIsOnOneLine) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;  // between the isolates
  };
  const std::string r = "\uFFFD";
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "a\n";
  std::string shownLines;
  for (int i = 0; i < 39; ++i) shownLines += "a ";
  const Case cases[] = {
      {"a NUL", std::string("Pad\0.wav", 8), "Pad" + r + ".wav"},
      {"40 line feeds", lines, shownLines + "a"},
      {"a right-to-left override", "\u202Evaw.live", r + "vaw.live"},
      {"its own isolates", "a\u2069\u2067b", "a" + r + r + "b"},
      {"line and paragraph separators", "a\u2028b\u2029c\u0085d", "a b c d"},
      {"escape and delete", "a\x1b[2Jb\x7f", "a" + r + "[2Jb" + r},
      {"zero widths and a byte order mark", "a\u200Bb\u200Dc\uFEFF", "a" + r + "b" + r + "c" + r},
      {"a byte that is not UTF-8",
       "a\xff"
       "b",
       "a" + r + "b"},
      {"Hebrew as it is", "\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(closeQuestion(1, c.name), "Quit and discard unsaved changes to \u201c\u2068" + c.shown + "\u2069\u201d?");
  }
}

}  // namespace
}  // namespace lumatrope
