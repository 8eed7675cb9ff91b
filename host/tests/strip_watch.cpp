// Reads the frame strip's current frame out of a snapshot of the window.
#include "strip_watch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace lumatrope::testing {

namespace {

// A snapshot of the window's top left, wide and tall enough for the strip and the corner, taken at once so both
// come from one painted frame.
class Snapshot {
 public:
  Snapshot(XServer& x, ::Window w, int width, int height) : width_(width), height_(height) {
    pixels_ = x.area(w, 0, 0, width, height);
  }
  bool valid() const { return pixels_.size() == static_cast<std::size_t>(width_) * height_; }
  unsigned long at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
  }
  void dump(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width_ << ' ' << height_ << "\n255\n";
    for (const unsigned long p : pixels_)
      out << static_cast<char>(p >> 16 & 255) << static_cast<char>(p >> 8 & 255) << static_cast<char>(p & 255);
  }

 private:
  int width_, height_;
  std::vector<unsigned long> pixels_;
};

int distance(unsigned long p, const std::array<int, 3>& c) {
  return std::abs(static_cast<int>(p >> 16 & 255) - c[0]) + std::abs(static_cast<int>(p >> 8 & 255) - c[1]) +
         std::abs(static_cast<int>(p & 255) - c[2]);
}

// A solid colour as the page gave it, allowing for the rounding of a conversion to the screen's depth.
bool is(unsigned long p, const std::array<int, 3>& c) { return distance(p, c) <= 9; }

// Text pixels: far enough from the background that antialiasing's faintest fringe is left out.
std::vector<bool> ink(const Snapshot& s, int left, int top, int width, int height, const std::array<int, 3>& bg) {
  std::vector<bool> mask(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      mask[static_cast<std::size_t>(y) * width + x] = distance(s.at(left + x, top + y), bg) > 60;
  return mask;
}

int decode(const Snapshot& s, const StripProbe& p) {
  const auto level = [&](int k) {
    const unsigned long v = s.at(p.codeX + k * p.cell + p.cell / 2, p.codeY + p.cell / 2);
    if (is(v, {255, 255, 255})) return 1;
    if (is(v, {0, 0, 0})) return 0;
    return -1;
  };
  if (level(0) != 1) return -1;
  int index = 0;
  for (int k = 0; k < p.bits; ++k) {
    const int bit = level(k + 1);
    if (bit < 0) return -1;
    index |= bit << k;
  }
  return index;
}

std::optional<int> findOutline(const Snapshot& s, const StripProbe& p) {
  // The straight part of the border's sides, clear of its rounded corners.
  const int top = p.buttonTop + 7, bottom = p.buttonTop + p.buttonHeight - 8;
  const auto side = [&](int x) {
    for (int y = top; y <= bottom; ++y)
      if (!is(s.at(x, y), p.outline)) return false;
    return true;
  };
  for (int x = p.listLeft; x + p.buttonWidth - 1 < p.listRight; ++x)
    if (side(x) && side(x + p.buttonWidth - 1) && is(s.at(x + 2, top), p.background)) return x;
  return std::nullopt;
}

// Whether the label at the outlined button reads as the copy: the same text pixels, within a pixel of where the
// label stands (its box has fractions the border's pixel does not).
bool sameLabel(const Snapshot& s, const StripProbe& p, int outlineLeft) {
  const auto copy = ink(s, p.copyX, p.copyY, p.labelWidth, p.labelHeight, p.background);
  const auto inked = static_cast<std::size_t>(std::count(copy.begin(), copy.end(), true));
  if (inked < 4) return false;
  const int x0 = outlineLeft + static_cast<int>(std::floor(p.labelDx));
  const int y0 = p.buttonTop + static_cast<int>(std::floor(p.labelDy));
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const auto strip = ink(s, x0 + dx, y0 + dy, p.labelWidth, p.labelHeight, p.background);
      std::size_t differ = 0;
      for (std::size_t i = 0; i < copy.size(); ++i) differ += copy[i] != strip[i];
      // One glyph of another number differs in far more pixels than the rounding of the same text.
      if (differ * 8 <= inked) return true;
    }
  return false;
}

std::array<int, 3> rgb(const nlohmann::json& v) { return {v.at(0).get<int>(), v.at(1).get<int>(), v.at(2).get<int>()}; }

int px(const nlohmann::json& v) { return static_cast<int>(std::lround(v.get<double>())); }

}  // namespace

StripProbe StripProbe::from(const nlohmann::json& line) {
  StripProbe p;
  const auto& list = line.at("list");
  p.listLeft = static_cast<int>(std::ceil(list.at("left").get<double>()));
  p.listTop = px(list.at("top"));
  p.listRight = static_cast<int>(std::floor(list.at("right").get<double>()));
  p.listBottom = px(list.at("bottom"));
  const auto& button = line.at("button");
  p.buttonTop = px(button.at("top"));
  p.buttonWidth = px(button.at("width"));
  p.buttonHeight = px(button.at("height"));
  const auto& label = line.at("label");
  p.labelDx = label.at("dx").get<double>();
  p.labelDy = label.at("dy").get<double>();
  p.labelWidth = px(label.at("width"));
  p.labelHeight = static_cast<int>(std::ceil(label.at("height").get<double>()));
  p.copyX = static_cast<int>(std::floor(line.at("copy").at("x").get<double>()));
  p.copyY = static_cast<int>(std::floor(line.at("copy").at("y").get<double>()));
  const auto& code = line.at("code");
  p.codeX = px(code.at("x"));
  p.codeY = px(code.at("y"));
  p.cell = code.at("cell").get<int>();
  p.bits = code.at("bits").get<int>();
  p.outline = rgb(line.at("outline"));
  p.background = rgb(line.at("background"));
  p.speed = line.value("speed", 0.0);
  return p;
}

PaintedStrip readStrip(XServer& x, ::Window w, const StripProbe& probe, const std::string& dump) {
  const Snapshot s(x, w, std::max(probe.listRight + 1, probe.codeX + (probe.bits + 2) * probe.cell),
                   std::max(probe.listBottom + 1, probe.codeY + probe.cell));
  PaintedStrip painted;
  if (!s.valid()) return painted;
  if (!dump.empty()) s.dump(dump);
  painted.copied = decode(s, probe);
  painted.outlineLeft = findOutline(s, probe);
  painted.labelled = painted.outlineLeft && sameLabel(s, probe, *painted.outlineLeft);
  return painted;
}

}  // namespace lumatrope::testing
