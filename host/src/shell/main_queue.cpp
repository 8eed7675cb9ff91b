// Tasks for the main thread as idle sources of one priority, which GLib dispatches in the order they were added.
#include "shell/main_queue.h"

#include <glib.h>

namespace lumatrope {
namespace {

gboolean runQueued(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void deleteQueued(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void queueOnMain(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, runQueued, new std::function<void()>(std::move(task)), deleteQueued);
}

}  // namespace lumatrope
