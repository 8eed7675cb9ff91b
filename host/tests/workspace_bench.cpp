// `make bench`: the workspace bench in the desktop window, with what the window paints while the transport scans.
// Starts the program it is given (the test build with the real page) with the page driver it is given as the test
// build's page script (scripts/bench-workspace-driver.js), and while the page says the strip is watched ("strip
// watch <JSON>" to "strip watch end") takes snapshots of the window one after the other and finds in each the
// strip's current frame with its label and outline (strip_watch.h). Prints one line of JSON: {"page": the page's own
// figures, "painted": per watched scan, its figures from the snapshots}, or {"failed": why}.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "launch_support.h"
#include "strip_watch.h"

using namespace std::chrono_literals;
using lumatrope::testing::Program;
using lumatrope::testing::readStrip;
using lumatrope::testing::StripProbe;
using lumatrope::testing::XServer;

namespace {

const std::string kFigures = "workspace bench figures ";
const std::string kFailed = "workspace bench failed ";
const std::string kWatch = "strip watch {";
const std::string kWatchEnd = "strip watch end";

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The text after the `n`th (from 0) occurrence of `marker` up to its line's end, once the output holds it.
std::string lineAfter(const std::string& out, const std::string& marker, int n, std::size_t keep = 0) {
  std::size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = out.find(marker, i ? at + 1 : 0);
    if (at == std::string::npos) return {};
  }
  const std::size_t end = out.find('\n', at);
  if (end == std::string::npos) return {};
  return out.substr(at + marker.size() - keep, end - at - marker.size() + keep);
}

/**
 * One watched scan: snapshots until the page ends the watch. Painted frames are the changes of the frame the strip
 * shows as current, with its label and outline; the lag at a snapshot is how far the scan has gone since the first
 * such snapshot (its speed times the time) less how far the painted current frame has moved, so a strip that
 * paints nothing or falls behind shows it as a growing lag.
 */
nlohmann::json watch(XServer& x, ::Window w, Program& program, const StripProbe& probe, int ends) {
  using Clock = std::chrono::steady_clock;
  int snapshots = 0, showing = 0, changes = 0;
  int last = -1;
  double travel = 0;
  std::vector<double> lags;
  Clock::time_point first{}, lastChange{};
  while (program.count(kWatchEnd) <= ends) {
    const auto painted = readStrip(x, w, probe);
    const auto now = Clock::now();
    ++snapshots;
    if (painted.showsCurrent()) {
      ++showing;
      if (last < 0) {
        first = lastChange = now;
      } else if (painted.copied != last) {
        travel += std::abs(painted.copied - last);
        ++changes;
        lastChange = now;
      }
      last = painted.copied;
    }
    if (last >= 0) {
      const double seconds = std::chrono::duration<double>(now - first).count();
      lags.push_back(std::max(0.0, probe.speed * seconds - travel));
    }
  }
  const double seconds = std::chrono::duration<double>(lastChange - first).count();
  return {{"snapshots", snapshots},
          {"showing", showing},
          {"fps", seconds > 0 ? changes / seconds : 0},
          {"lagMedian", quantile(lags, 0.5)},
          {"lagP90", quantile(lags, 0.9)},
          {"lagMax", lags.empty() ? NAN : *std::max_element(lags.begin(), lags.end())}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <program> <page script>\n", argv[0]);
    return 2;
  }
  XServer x;
  if (!x.connected()) {
    std::puts(R"({"failed": "no X server"})");
    return 1;
  }
  Program program(argv[1], {}, {},
                  {std::string("LUMATROPE_TEST_SCRIPT=") + argv[2], "LUMATROPE_TEST_WATCHDOG_MS=3600000"});
  nlohmann::json result;
  result["painted"] = nlohmann::json::array();
  std::optional<::Window> w;
  const auto end = std::chrono::steady_clock::now() + 20min;
  for (int watched = 0;;) {
    const std::string out = program.output();
    if (const auto failed = lineAfter(out, kFailed, 0); !failed.empty()) {
      result = {{"failed", failed}};
      break;
    }
    if (const auto figures = lineAfter(out, kFigures, 0); !figures.empty()) {
      result["page"] = nlohmann::json::parse(figures);
      break;
    }
    if (const auto line = lineAfter(out, kWatch, watched, 1); !line.empty()) {
      if (!w) w = x.find("Lumatrope");
      if (!w) {
        result = {{"failed", "no window"}};
        break;
      }
      auto probe = nlohmann::json::parse(line);
      auto figures = watch(x, *w, program, StripProbe::from(probe), watched);
      figures["count"] = probe.value("count", 0);
      result["painted"].push_back(figures);
      ++watched;
      continue;
    }
    if (std::chrono::steady_clock::now() > end) {
      result = {{"failed", "no figures from the desktop window in 20 minutes"}};
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  if (w) x.close(*w);
  program.wait(60s);
  std::puts(result.dump().c_str());
  return 0;
}
