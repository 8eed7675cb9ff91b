/*
 * Settles on one unbroken range of indexes first, then fetches and cuts just those options, so the
 * work follows the range and not the select's length.
 */
#include "shell/option_menu_rows.h"

#include <algorithm>

#include "shell/shown_text.h"

namespace lumatrope {
namespace {

OptionMenuRow leftOut() {
  OptionMenuRow row;
  row.label = "\u2026";
  return row;
}

}  // namespace

std::vector<OptionMenuRow> optionMenuRows(std::size_t count, std::optional<std::size_t> selected,
                                          const std::function<OptionItem(std::size_t index)>& option) {
  std::size_t first = 0;
  // The inner min keeps the unsigned subtraction from wrapping below 0, the outer one keeps the
  // range full at the end: of 1,000 options, 20 chosen starts at 0, 500 at 450, 970 at 900 rather
  // than 920. An index past the end counts as none chosen.
  if (count > kOptionMenuRows && selected && *selected < count)
    first = std::min(*selected - std::min(*selected, kOptionMenuRows / 2), count - kOptionMenuRows);
  const std::size_t last = std::min(count, first + kOptionMenuRows);
  std::vector<OptionMenuRow> rows;
  // Two more for the "…" rows.
  rows.reserve(last - first + 2);
  if (first > 0) rows.push_back(leftOut());
  for (std::size_t i = first; i < last; ++i) {
    OptionItem item = option(i);
    OptionMenuRow row;
    row.option = i;
    row.label = cutText(item.label, kOptionLabelChars);
    row.tooltip = cutText(item.tooltip, kOptionLabelChars);
    row.groupLabel = item.groupLabel;
    row.groupChild = item.groupChild;
    // A heading stays disabled even when the engine reports it enabled.
    row.enabled = item.enabled && !item.groupLabel;
    // An empty `selected` equals no index, so no row is marked.
    row.selected = selected == i;
    rows.push_back(std::move(row));
  }
  if (last < count) rows.push_back(leftOut());
  return rows;
}

}  // namespace lumatrope
