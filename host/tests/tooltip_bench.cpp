// `make bench`: the main loop while the page's tooltips reach the window. Starts the test build on the current X
// server once for each place in the page a 1 MB tooltip comes from, rests the pointer on it until its tooltip
// shows, and prints, as JSON by source, the main loop's longest stall (the probe's 1 ms timer) from the page's
// start until then and the peak of the host's memory above its size at the start.
#include <cstdio>
#include <string>

#include "launch_support.h"

using namespace std::chrono_literals;
using lumatrope::testing::Program;
using lumatrope::testing::XServer;

namespace {

// As the test page names them.
constexpr const char* kSources[] = {"open shadow root", "open shadow root made before it joins", "closed shadow root",
                                    "SVG <title>", "xlink:title"};

// The figures the page logged after `marker`, or an empty text when they never came.
std::string figures(Program& program, const std::string& marker) {
  if (!program.waitFor(marker, 300s)) return {};
  const std::string out = program.output();
  const std::size_t at = out.find(marker) + marker.size();
  return out.substr(at, out.find('\n', at) - at);
}

std::string tooltip(XServer& x, const std::string& path, const std::string& source) {
  Program program(path, {}, {}, {"LUMATROPE_TEST_MODE=tooltip " + source});
  if (!program.waitFor("tooltip page ready\n", 120s)) return {};
  const auto w = x.find("Lumatrope");
  if (!w) return {};
  // Until the page has seen GTK's tooltip on screen (it logs each one it sees).
  for (int i = 0; i < 15000 && program.output().find("][webview][INFO] tooltip A ") == std::string::npos; ++i) {
    if (i % 50 == 0) x.pointTo(*w, 200 + i / 50 % 2, 200);
    std::this_thread::sleep_for(20ms);
  }
  x.click(*w, 200, 200);
  std::string found = figures(program, "tooltip figures ");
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
  std::string out = "{";
  for (const char* source : kSources) {
    const std::string found = tooltip(x, argv[1], source);
    if (found.empty()) {
      std::fprintf(stderr, "no figures from the page for the tooltip of a %s\n", source);
      return 1;
    }
    out += std::string(out.size() > 1 ? ", " : "") + "\"" + source + "\": " + found;
  }
  std::printf("%s}\n", out.c_str());
  return 0;
}
