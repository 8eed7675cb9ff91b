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
      {1, "Pad", "Quit and discard unsaved changes to \u201cPad\u201d?"},
      {1, "  Pad \t", "Quit and discard unsaved changes to \u201cPad\u201d?"},
      {1, "", "Quit and discard unsaved changes to \u201cUntitled\u201d?"},
      {1, "   ", "Quit and discard unsaved changes to \u201cUntitled\u201d?"},
      {3, "", "Quit and discard unsaved changes to 3 tables?"},
      {2, "Pad", "Quit and discard unsaved changes to 2 tables?"},
      {1, a96, "Quit and discard unsaved changes to \u201c" + a96 + "\u201d?"},
      {1, a96 + "b", "Quit and discard unsaved changes to \u201c" + a96 + "\u2026\u201d?"},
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
      {1, " Pad ", "Unsaved changes to \u201cPad\u201d"},
      {1, "", "Unsaved changes to \u201cUntitled\u201d"},
      {1, a96 + "b", "Unsaved changes to \u201c" + a96 + "\u2026\u201d"},
      {3, "Pad", "Unsaved changes to 3 tables"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unsavedReason(c.count, c.name), c.reason);
  }
}

}  // namespace
}  // namespace lumatrope
