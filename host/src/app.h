// The host's start: run, the setup hook and the window watchdog.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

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

// How long the watchdog waits, and how long the program's end waits for the file writes under way. Only the
// test builds change them (from their environment, before `run`), so that a test of the page showing the window
// holds on a busy machine and one of a write cut off at the end needs no 30 s.
struct Timings {
  std::chrono::milliseconds watchdogDelay{4000};
  std::chrono::milliseconds writesAtExit{30000};
};
void setTimings(Timings timings);

// Learns each report of unsaved work as the host applies it, so a test can wait until the host was told. Only the
// test builds set it, before `run`.
void setUnsavedObserver(std::function<void(std::size_t count, const std::string& name)> observer);

}  // namespace lumatrope
