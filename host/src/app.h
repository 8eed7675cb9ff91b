// The host's start: run, the setup hook and the window watchdog.
#pragma once

#include <gio/gio.h>

#include <chrono>

#include "context.h"
#include "shell/shell.h"
#include "updates/updater.h"

namespace lumatrope {

// Registers the services and states, builds the context on its own thread, builds the application and
// runs the event loop. Returns the loop's exit code (0 once the window is closed); throws when building
// the application or its windows, or the setup hook, fails.
int run(GResource* assets);

// Runs once on the main thread after the configured windows exist: registers the updater, writes the
// start-up line and starts the watchdog. Throws when the updater cannot be registered.
void setup_app(Shell& app, const AppConfig& config, updates::UpdaterService& updater,
               std::chrono::steady_clock::time_point start);

// Body of the watchdog thread: 4 s after the setup hook, shows the window if the page has not.
void main_window_watchdog(Shell& app);

}  // namespace lumatrope
