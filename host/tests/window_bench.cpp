// `make bench`: what the page sends the window's own widgets. Starts the test build on the current X server in
// three modes and prints, as JSON, the main loop's longest stall (the probe's 1 ms timer) while a select of
// 100,000 options opens its popup and a choice comes back, and while the pointer rests on an element with a 5 MB
// `title` until its tooltip shows, or on one whose 5 MB tooltip comes from an SVG <title>.
#include <cstdio>
#include <string>

#include "launch_support.h"

using namespace std::chrono_literals;
using lumatrope::testing::Program;
using lumatrope::testing::XServer;

namespace {

// The figures the page logged after `marker`, or an empty text when they never came.
std::string figures(Program& program, const std::string& marker) {
  if (!program.waitFor(marker, 300s)) return {};
  const std::string out = program.output();
  const std::size_t at = out.find(marker) + marker.size();
  return out.substr(at, out.find('\n', at) - at);
}

std::optional<::Window> shown(XServer& x, Program& program, const std::string& ready) {
  if (!program.waitFor(ready, 120s)) return std::nullopt;
  return x.find("Lumatrope");
}

std::string popup(XServer& x, const std::string& path) {
  Program program(path, {}, {}, {"LUMATROPE_TEST_MODE=long menu"});
  const auto w = shown(x, program, "menu page ready\n");
  if (!w) return {};
  x.click(*w, 100, 32);
  // Until the popup is on screen: a menu window of the program's.
  for (int i = 0; i < 3000 && x.viewableOfType("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU").empty() &&
                  x.viewableOfType("_NET_WM_WINDOW_TYPE_POPUP_MENU").empty();
       ++i)
    std::this_thread::sleep_for(20ms);
  x.keys({"Down"});
  x.keys({"Return"});
  std::string found = figures(program, "chosen v50001 ");
  x.close(*w);
  program.wait(60s);
  return found;
}

std::string tooltip(XServer& x, const std::string& path, const std::string& mode) {
  Program program(path, {}, {}, {"LUMATROPE_TEST_MODE=" + mode});
  const auto w = shown(x, program, "title page ready\n");
  if (!w) return {};
  for (int i = 0; i < 6000 && x.viewableOfType("_NET_WM_WINDOW_TYPE_TOOLTIP").empty(); ++i) {
    if (i % 50 == 0) x.pointTo(*w, 200 + i / 50 % 2, 200);
    std::this_thread::sleep_for(20ms);
  }
  x.click(*w, 200, 200);
  std::string found = figures(program, "title figures ");
  x.close(*w);
  program.wait(60s);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
    return 2;
  }
  XServer x;
  if (!x.connected()) {
    std::fprintf(stderr, "no X server\n");
    return 2;
  }
  const std::string menu = popup(x, argv[1]);
  const std::string title = tooltip(x, argv[1], "long title");
  const std::string svg = tooltip(x, argv[1], "svg title");
  if (menu.empty() || title.empty() || svg.empty()) {
    std::fprintf(stderr, "no figures from the page\n");
    return 1;
  }
  std::printf("{\"popup\": %s, \"title\": %s, \"svgTitle\": %s}\n", menu.c_str(), title.c_str(), svg.c_str());
  return 0;
}
