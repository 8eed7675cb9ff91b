// Which of a select's options its popup shows, and how: a GTK menu lays out every item at popup and refuses one
// taller than 32,767 pixels, so a long list shows the options around the chosen one, and a long label is cut.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumatrope {

// The most options one popup shows. GTK lays each item out at popup, about 0.25 ms an item under Xvfb, after
// WebKit's own 40 ms or so of handing the options over; a 100,000-option select's popup then holds the main loop
// about 70 ms, under its 100 ms. At the largest zoom (2 ×, about 48 px an item) it stays far under GDK's 32,767 px.
inline constexpr std::size_t kOptionMenuRows = 100;
// The most characters of an option's label or tooltip the popup shows; a label of a megabyte takes seconds to lay
// out, and makes a window wider than GDK allows.
inline constexpr std::size_t kOptionLabelChars = 256;

// One option of the select, as the engine hands it over.
struct OptionItem {
  std::string label;
  std::string tooltip;
  bool groupLabel = false;  // an <optgroup>'s heading, never chosen
  bool groupChild = false;  // an option inside an <optgroup>
  bool enabled = true;
};

// One item of the popup: an option, or the disabled "…" that stands for the options left out before or after.
struct OptionMenuRow {
  std::optional<std::size_t> option;  // the option's index in the select; none for "…"
  std::string label;
  std::string tooltip;
  bool groupLabel = false;
  bool groupChild = false;
  bool enabled = false;
  bool selected = false;
};

// The popup's items for a select of `count` options whose chosen one is `selected` (none when no option is): every
// option while there are at most kOptionMenuRows, else the kOptionMenuRows around the chosen one (from the start
// when none is) with a "…" for each side left out. `option` is asked only for the options shown. The keyboard on
// the closed select still reaches every option.
std::vector<OptionMenuRow> optionMenuRows(std::size_t count, std::optional<std::size_t> selected,
                                          const std::function<OptionItem(std::size_t index)>& option);

}  // namespace lumatrope
