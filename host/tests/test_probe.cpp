// The probe: a 1 ms timer on the main loop, whose longest gap is the longest stall, and the kernel's peak
// resident size of this process, which writing 5 to clear_refs starts again from the current size.
#include "test_probe.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace lumatrope {
namespace {

gint64 lastTurn = 0;
gint64 longestGap = 0;
guint timer = 0;
long long baseKb = 0;
std::atomic<bool> spinning{false};
std::vector<std::thread> spinners;

void calm() {
  spinning = false;
  for (auto& t : spinners) t.join();
  spinners.clear();
}
// A page that failed before "calm" leaves them spinning: they stop before the process ends.
struct CalmAtExit {
  ~CalmAtExit() { calm(); }
} calmAtExit;

gboolean turn(gpointer) {
  const gint64 now = g_get_monotonic_time();
  if (lastTurn) longestGap = std::max(longestGap, now - lastTurn);
  lastTurn = now;
  return G_SOURCE_CONTINUE;
}

// A field of /proc/self/status in kB.
long long statusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1);
  }
  return 0;
}

}  // namespace

nlohmann::json probeAnswer(const std::string& question) {
  if (question == "mode") {
    const char* mode = std::getenv("LUMATROPE_TEST_MODE");
    return mode ? mode : "check";
  }
  if (question == "busy") {
    calm();
    spinning = true;
    for (int i = 0; i < 2; i++) {
      spinners.emplace_back([] {
        volatile std::uint64_t n = 0;
        while (spinning.load(std::memory_order_relaxed)) n = n + 1;
      });
    }
    return "ok";
  }
  if (question == "calm") {
    calm();
    return "ok";
  }
  if (question == "reset") {
    if (!timer) timer = g_timeout_add(1, turn, nullptr);
    lastTurn = 0;
    longestGap = 0;
    std::ofstream("/proc/self/clear_refs") << "5";
    baseKb = statusKb("VmRSS");
    return "ok";
  }
  return {{"stallMs", static_cast<double>(longestGap) / 1000.0},
          {"peakExtraBytes", (statusKb("VmHWM") - baseKb) * 1024}};
}

}  // namespace lumatrope
