// `make bench`: the main loop's longest stall, timed from outside by _NET_WM_PING round trips (launch_support's
// PingWatch) or by the probe's 1 ms timer, while the page does what a hostile page might to the window's thread:
// a 100,000-option popup closed by a click on one of its items, a flood of log calls, and a call of 100 MB that the
// host refuses by its size, on a machine left as it is and again with every core kept busy. Prints the figures as
// JSON.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "launch_support.h"

using namespace std::chrono_literals;
using lumatrope::testing::PingWatch;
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

std::vector<::Window> menus(XServer& x) {
  auto found = x.viewableOfType("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
  for (::Window m : x.viewableOfType("_NET_WM_WINDOW_TYPE_POPUP_MENU")) found.push_back(m);
  return found;
}

// The longest ping round trip from a click on an item of the open popup until 3 s after it.
std::string popupClose(XServer& x, const std::string& path) {
  Program program(path, {}, {}, {"LUMATROPE_TEST_MODE=long menu"});
  if (!program.waitFor("menu page ready\n", 120s)) return {};
  const auto w = x.find("Lumatrope");
  if (!w) return {};
  x.click(*w, 100, 32);
  for (int i = 0; i < 3000 && menus(x).empty(); ++i) std::this_thread::sleep_for(20ms);
  if (menus(x).empty()) return {};
  // Past the popup's own opening, which the window bench times.
  std::this_thread::sleep_for(1s);
  const ::Window menu = menus(x).front();
  const auto [width, height] = x.size(menu);
  PingWatch watch(*w);
  std::this_thread::sleep_for(200ms);
  x.click(menu, width / 2, height / 2);
  const bool chosen = program.waitFor("][webview][INFO] chosen v", 60s);
  std::this_thread::sleep_for(3s);
  const auto longest = watch.stop();
  x.close(*w);
  program.wait(60s);
  if (!chosen || !longest) return {};
  return "{\"stallMs\": " + std::to_string(*longest) + "}";
}

// Over 10 s of log calls of every kind, many in flight: the probe's longest stall, and the ping round trips longer
// than 50 and 100 ms.
std::string logFlood(XServer& x, const std::string& path) {
  Program program(path, {}, {}, {"LUMATROPE_TEST_MODE=log flood 10"});
  std::optional<::Window> w;
  for (int i = 0; i < 6000 && !(w = x.find("Lumatrope")); ++i) std::this_thread::sleep_for(20ms);
  if (!w) return {};
  PingWatch watch(*w);
  std::string found = figures(program, "flood figures ");
  watch.stop();
  x.close(*w);
  program.wait(60s);
  if (found.empty()) return {};
  return "{\"probe\": " + found + ", \"pingsOver50\": " + std::to_string(watch.over(50)) +
         ", \"pingsOver100\": " + std::to_string(watch.over(100)) + "}";
}

// Spins a thread on every core until it goes out of scope.
class BusyCores {
 public:
  BusyCores() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        volatile unsigned long spins = 0;
        while (!stop_.load(std::memory_order_relaxed)) spins = spins + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The probe's longest stall over each of three calls of 100 MB.
std::string largeCall(XServer& x, const std::string& path, bool loaded) {
  Program program(path, {}, {}, {"LUMATROPE_TEST_MODE=large call"});
  std::string found;
  {
    std::optional<BusyCores> busy;
    if (loaded) busy.emplace();
    found = figures(program, "large call figures ");
  }
  if (auto w = x.find("Lumatrope")) x.close(*w);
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
  // "flood": only the log flood, to set its figure beside another build's.
  if (argc > 2 && std::string(argv[2]) == "flood") {
    const std::string flood = logFlood(x, argv[1]);
    std::printf("{\"logFlood\": %s}\n", flood.empty() ? "null" : flood.c_str());
    return flood.empty() ? 1 : 0;
  }
  const std::string close = popupClose(x, argv[1]);
  const std::string flood = logFlood(x, argv[1]);
  const std::string idle = largeCall(x, argv[1], false);
  const std::string loaded = largeCall(x, argv[1], true);
  if (close.empty() || flood.empty() || idle.empty() || loaded.empty()) {
    std::fprintf(stderr, "no figures from the page\n");
    return 1;
  }
  std::printf("{\"popupClose\": %s, \"logFlood\": %s, \"largeCall\": %s, \"largeCallLoaded\": %s}\n", close.c_str(),
              flood.c_str(), idle.c_str(), loaded.c_str());
  return 0;
}
