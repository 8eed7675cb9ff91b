// `make bench`: launch to window shown. Starts the program several times on the current X server and
// prints the times and their median as JSON.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launch_support.h"

using namespace std::chrono_literals;
using lumatrope::testing::Program;
using lumatrope::testing::XServer;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  XServer x;
  if (!x.connected()) {
    std::fprintf(stderr, "no X server\n");
    return 2;
  }
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Program program(argv[1]);
    std::optional<::Window> shown;
    while (!shown && std::chrono::steady_clock::now() - start < 30s) {
      if (auto w = x.find("Lumatrope"); w && x.viewable(*w))
        shown = w;
      else
        std::this_thread::sleep_for(2ms);
    }
    if (!shown) {
      std::fprintf(stderr, "the window never appeared\n");
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    x.close(*shown);
    program.wait(10s);
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  std::printf("{\"median_ms\": %.1f, \"runs_ms\": [", sorted[sorted.size() / 2]);
  for (std::size_t i = 0; i < times.size(); ++i) std::printf("%s%.1f", i ? ", " : "", times[i]);
  std::printf("]}\n");
  return 0;
}
