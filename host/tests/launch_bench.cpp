// `make bench`: launch to window shown. Starts each program in turn, several rounds, on the current X server, so that
// programs compared with each other meet the same load; prints each one's times and median as JSON, in the order given.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launch_support.h"

using namespace std::chrono_literals;
using lumatrope::testing::Program;
using lumatrope::testing::XServer;

namespace {

// Milliseconds from the start to the window being viewable, or a negative number when it never was.
double launchOnce(XServer& x, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  Program program(path);
  std::optional<::Window> shown;
  while (!shown && std::chrono::steady_clock::now() - start < 30s) {
    if (auto w = x.find("Lumatrope"); w && x.viewable(*w))
      shown = w;
    else
      std::this_thread::sleep_for(2ms);
  }
  if (!shown) return -1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  x.close(*shown);
  program.wait(10s);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS PROGRAM...\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::vector<std::string> programs(argv + 2, argv + argc);
  XServer x;
  if (!x.connected()) {
    std::fprintf(stderr, "no X server\n");
    return 2;
  }
  std::vector<std::vector<double>> times(programs.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const double ms = launchOnce(x, programs[p]);
      if (ms < 0) {
        std::fprintf(stderr, "the window of %s never appeared\n", programs[p].c_str());
        return 1;
      }
      times[p].push_back(ms);
    }
  }
  std::printf("[");
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::vector<double> sorted = times[p];
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s{\"median_ms\": %.1f, \"runs_ms\": [", p ? ", " : "", sorted[sorted.size() / 2]);
    for (std::size_t i = 0; i < times[p].size(); ++i) std::printf("%s%.1f", i ? ", " : "", times[p][i]);
    std::printf("]}");
  }
  std::printf("]\n");
  return 0;
}
