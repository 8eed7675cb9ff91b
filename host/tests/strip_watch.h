// What the frame strip paints, read from snapshots of the window: the page's copy of its current frame in the
// window's corner (markCurrent in scripts/bench-workspace-driver.js) against the strip's outlined button and its
// label in the same snapshot.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "launch_support.h"

namespace lumatrope::testing {

// Where the page paints the strip and its copy, in the window's pixels, as the page's "strip watch" line gives it.
struct StripProbe {
  int listLeft = 0, listTop = 0, listRight = 0, listBottom = 0;
  int buttonTop = 0, buttonWidth = 0, buttonHeight = 0;
  double labelDx = 0, labelDy = 0;
  int labelWidth = 0, labelHeight = 0;
  int copyX = 0, copyY = 0;
  int codeX = 0, codeY = 0, cell = 0, bits = 0;
  std::array<int, 3> outline{}, background{};
  double speed = 0;  // the scan's frames a second

  static StripProbe from(const nlohmann::json& line);
};

// One snapshot of the strip.
struct PaintedStrip {
  int copied = -1;                 // the current frame's index the corner shows, or -1 where it shows none
  std::optional<int> outlineLeft;  // the left border of the outlined button, where the strip shows one
  bool labelled = false;           // the outlined button's label is painted and reads as the copy does
  bool showsCurrent() const { return copied >= 0 && outlineLeft && labelled; }
};

// The strip in one snapshot of the window; `dump`, when given, receives the snapshot as a PPM image.
PaintedStrip readStrip(XServer& x, ::Window w, const StripProbe& probe, const std::string& dump = {});

}  // namespace lumatrope::testing
