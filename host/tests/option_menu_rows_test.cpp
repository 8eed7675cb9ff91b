// The select popup's items: every option of a short list, the options around the chosen one of a long list with a
// disabled "…" for each side left out, and labels and tooltips cut to a size a menu can lay out.
#include "shell/option_menu_rows.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <set>

namespace lumatrope {
namespace {

std::size_t characters(const std::string& s) { return g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())); }

TEST(OptionMenuRows, ALongListShowsTheOptionsAroundTheChosenOne) {
  struct Case {
    const char* what;
    std::size_t count;
    std::optional<std::size_t> selected;
    std::size_t first, last;  // the options shown, [first, last)
  };
  const std::size_t n = kOptionMenuRows;
  const Case cases[] = {
      {"four options", 4, 2, 0, 4},
      {"as many as a menu shows", n, n - 1, 0, n},
      {"one more, the first chosen", n + 1, 0, 0, n},
      {"one more, the last chosen", n + 1, n, 1, n + 1},
      {"100,000, one in the middle chosen", 100000, 50000, 50000 - n / 2, 50000 + n / 2},
      {"100,000, the last chosen", 100000, 99999, 100000 - n, 100000},
      {"100,000, none chosen", 100000, std::nullopt, 0, n},
      {"none at all", 0, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<std::size_t> asked;
    const auto rows = optionMenuRows(c.count, c.selected, [&](std::size_t i) {
      asked.insert(i);
      return OptionItem{"option " + std::to_string(i), "", false, false, true};
    });
    const bool before = c.first > 0, after = c.last < c.count;
    ASSERT_EQ(rows.size(), c.last - c.first + before + after);
    EXPECT_LE(rows.size(), kOptionMenuRows + 2);
    EXPECT_EQ(asked.size(), c.last - c.first);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const OptionMenuRow& row = rows[r];
      if ((before && r == 0) || (after && r + 1 == rows.size())) {
        EXPECT_FALSE(row.option) << r;
        EXPECT_EQ(row.label, "\u2026");
        EXPECT_FALSE(row.enabled);
        continue;
      }
      const std::size_t index = c.first + r - before;
      ASSERT_EQ(row.option, std::optional<std::size_t>(index));
      EXPECT_EQ(row.label, "option " + std::to_string(index));
      EXPECT_TRUE(row.enabled);
      EXPECT_EQ(row.selected, c.selected == index);
    }
  }
}

TEST(OptionMenuRows, LabelsAndTooltipsAreCutBetweenCharacters) {
  const std::string megabyte(1 << 20, 'a');
  std::string notes;
  for (int i = 0; i < 100000; ++i) notes += "\u266A";
  const std::string fits(kOptionLabelChars, 'b');
  const OptionItem items[] = {
      {megabyte, megabyte, false, false, true},
      {notes, "", true, false, true},
      {fits, fits, false, true, false},
  };
  const auto rows = optionMenuRows(3, 0, [&](std::size_t i) { return items[i]; });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, std::string(kOptionLabelChars - 1, 'a') + "\u2026");
  EXPECT_EQ(rows[0].tooltip, rows[0].label);
  EXPECT_EQ(characters(rows[1].label), kOptionLabelChars);
  EXPECT_TRUE(g_utf8_validate(rows[1].label.c_str(), -1, nullptr));
  EXPECT_EQ(rows[2].label, fits);
  EXPECT_EQ(rows[2].tooltip, fits);
  // A group's heading is never chosen, nor is a disabled option; a group's option keeps its place in the group.
  EXPECT_FALSE(rows[1].enabled);
  EXPECT_TRUE(rows[1].groupLabel);
  EXPECT_FALSE(rows[2].enabled);
  EXPECT_TRUE(rows[2].groupChild);
}

}  // namespace
}  // namespace lumatrope
