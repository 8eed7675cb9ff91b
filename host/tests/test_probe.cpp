// The probe: a 1 ms timer on the main loop, whose longest gap is the longest stall, and the kernel's peak
// resident size of this process, which writing 5 to clear_refs starts again from the current size.
#include "test_probe.h"

#include <glib.h>
#include <gtk/gtk.h>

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

// The first shown label inside `widget`, depth first.
GtkLabel* firstLabel(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) return GTK_LABEL(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child; child = child->next) {
    if (GtkLabel* label = firstLabel(GTK_WIDGET(child->data))) return label;
  }
  return nullptr;
}

// The text of the tooltip on screen as GTK holds it, in its window's label: its length in characters, its first
// two and its last three, or null while no tooltip shows.
nlohmann::json shownTooltip() {
  g_autoptr(GList) windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* window = GTK_WIDGET(w->data);
    if (!gtk_widget_get_visible(window) || gtk_window_get_type_hint(GTK_WINDOW(window)) != GDK_WINDOW_TYPE_HINT_TOOLTIP)
      continue;
    GtkLabel* label = firstLabel(window);
    if (!label) continue;
    const char* text = gtk_label_get_text(label);
    const glong chars = g_utf8_strlen(text, -1);
    const char* tail = g_utf8_offset_to_pointer(text, std::max<glong>(chars - 3, 0));
    return {{"chars", chars},
            {"head",
             std::string(text, static_cast<const char*>(g_utf8_offset_to_pointer(text, std::min<glong>(chars, 2))))},
            {"tail", std::string(tail)}};
  }
  return nullptr;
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
  if (question == "tooltip") return shownTooltip();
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
