// The host's start-up sequence. The order matters: the log is open before anything else is built, the
// states exist before the first page call, and the window exists before the setup hook runs.
#include "app.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "blocking_pool.h"
#include "context.h"
#include "crash_report.h"
#include "dispatch.h"
#include "end_signals.h"
#include "exit_wait.h"
#include "log.h"
#include "services/scopes.h"
#include "services/services.h"
#include "session_bus.h"
#include "shell/gtk_shell.h"
#include "shell/logout_inhibitor.h"
#include "stack_guard.h"
#include "state.h"
#include "updates/leftovers.h"
#include "updates/updater.h"

namespace lumatrope {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
// Past this after the writes' limit, a piece still being written is left to the end of the process.
constexpr auto kPieceAtExit = std::chrono::seconds(5);
// File calls that block at once, at most; past that they wait their turn. The page makes a few at a time,
// and a page that floods a stalled disk with reads then holds back only file calls.
constexpr std::size_t kBlockingThreads = 64;
// Update checks and downloads at once, at most; further ones wait. The page makes one at a time.
constexpr std::size_t kNetworkThreads = 4;

Timings& timings() {
  static Timings t;
  return t;
}

std::function<void(std::size_t, const std::string&)>& unsavedObserver() {
  static std::function<void(std::size_t, const std::string&)> observer;
  return observer;
}

// The end of the program: no new write starts, the ones under way finish or fail whole, and whatever is still
// unfinished at the limit is dropped, its new file removed and the old one left as it was. Once the page's process
// has gone no further piece can come, so the wait ends then, whenever that is learnt (a signal to the whole process
// group reaches the host before the page's end does), and only the pieces under way are waited for.
void finishWrites(Transfers& transfers) {
  transfers.refuseWrites();
  const auto limit = std::chrono::steady_clock::now() + timings().writesAtExit;
  if (transfers.waitForWrites(limit)) return;
  log(Level::Warn, kLibTarget, "File writes still under way at the end were dropped; their files are as they were");
  transfers.dropWrites(std::min(limit, std::chrono::steady_clock::now()) + kPieceAtExit);
}

// A platform service: a name and what it sets up while the application is built, in registration order.
struct ServiceRegistration {
  std::string name;
  std::function<void(const AppContext&)> setup;
};

// GLib and GTK records at Info and above reach the log under their own domain as target.
GLogWriterOutput glibWriter(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string_view domain = "glib", message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    const auto* value = static_cast<const char*>(fields[i].value);
    if (!value) continue;
    const std::size_t length = fields[i].length < 0 ? std::strlen(value) : static_cast<std::size_t>(fields[i].length);
    if (key == "GLIB_DOMAIN") domain = std::string_view(value, length);
    if (key == "MESSAGE") message = std::string_view(value, length);
  }
  Level level = Level::Debug;
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
    level = Level::Error;
  } else if (flags & G_LOG_LEVEL_WARNING) {
    level = Level::Warn;
  } else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
    level = Level::Info;
  }
  log(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

void setupLogging(const AppContext& context) {
  LogSettings settings;
  settings.folder = defaultLogFolder(context.config.identifier);
  auto file = std::make_unique<LogFile>(settings);
  installLogger(std::make_unique<Logger>(std::move(file), stdout));
  g_log_set_writer_func(glibWriter, nullptr, nullptr);
  // Ready before the web engine starts: a fault from then on leaves its backtrace beside the log.
  if (auto error = prepareCrashReport(settings.folder, context.config.version, std::chrono::system_clock::now()))
    log(Level::Warn, kLibTarget, "A crash could not be reported: " + *error);
}

AppContext buildContextOnOwnThread(GResource* assets) {
  struct Job {
    GResource* assets;
    std::optional<AppContext> result;
  } job{assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "create-context");
        StackGuard guard;
        auto* job = static_cast<Job*>(data);
        try {
          job->result = build_app_context(job->assets);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "the generated application context panicked during creation: %s\n", e.what());
          std::fflush(stderr);
          std::_Exit(101);
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

// Everything the running application owns. It lives until the process ends.
struct App {
  AppContext context;
  MidiState midi;
  Pending pending;
  UnsavedWork unsaved;
  updates::UpdaterService updater;
  asio::thread_pool pool{std::max(2u, std::thread::hardware_concurrency())};
  BlockingPool network{kNetworkThreads};
  Host host{pool, network, midi, pending, &updater, &unsaved};
  BlockingPool blocking{kBlockingThreads};
  Transfers transfers;
  std::unique_ptr<GtkShell> shell;
  std::unique_ptr<LogoutInhibitor> inhibitor;
  std::unique_ptr<Scopes> scopes;
  EventListeners events;
  std::unique_ptr<ServiceContext> services;
  std::optional<std::string> setupFailure;
};

// What a close would lose is nothing any more: the page that held the work is gone.
void forgetUnsavedWork(UnsavedWork& unsaved) {
  std::lock_guard lock(unsaved.mutex);
  unsaved.count = 0;
  unsaved.name.clear();
  if (unsaved.observer) unsaved.observer(0, unsaved.name);
}

// The application the end signals ask to close: set as soon as it exists, before the main loop, which alone runs
// the signals' sources.
App* signalled = nullptr;

// SIGTERM, SIGHUP and SIGINT (kill, a session's or a terminal's end, Ctrl+C) are close requests, on the main loop.
gboolean onEndSignal(gpointer) {
  if (signalled && signalled->shell) signalled->shell->requestEnd();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void setup_app(Shell& app, const AppConfig& config, updates::UpdaterService& updater,
               std::chrono::steady_clock::time_point start) {
  updater.registerUpdater(updates::defaultUpdaterSettings(config));
  const std::string_view version = config.version;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const long long ms = elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  log(Level::Info, kLibTarget,
      "Lumatrope " + std::string(version) + " starting (" + std::to_string(ms) + " ms after launch)");
  if (app.window("main")) std::thread([&app] { main_window_watchdog(app); }).detach();
}

void main_window_watchdog(Shell& app) {
  std::this_thread::sleep_for(timings().watchdogDelay);
  // The query and the show run on the main thread; a window closed meanwhile is simply gone.
  app.runOnMain([&app] {
    Window* window = app.window("main");
    if (!window || window->isVisible()) return;
    log(Level::Warn, kLibTarget, "The page didn't show the window; showing it anyway");
    window->show();
  });
}

void setTimings(Timings t) { timings() = t; }

void setUnsavedObserver(std::function<void(std::size_t count, const std::string& name)> observer) {
  unsavedObserver() = std::move(observer);
}

int run(GResource* assets) {
  const auto start = std::chrono::steady_clock::now();
  // Settled as the program loaded, before any thread: this is the answer it found then (and the address set now where
  // the program could not start again with it).
  const bool busRuns = settleSessionBus();

  // Held since the program loaded; taken before the application makes its threads, so that they and whatever they
  // start get the signals let through, and one that came while the program started waits for the main loop.
  takeEndSignals(onEndSignal, nullptr);
  auto app = std::make_unique<App>();
  App* a = app.get();
  signalled = a;
  std::vector<ServiceRegistration> services;
  services.push_back({"log", setupLogging});
  // Dialogs, the file system and the opener need no set-up of their own; the persisted scopes load the
  // grants of earlier runs.
  services.push_back({"persisted-scope", [a](const AppContext& context) {
                        a->scopes = std::make_unique<Scopes>(defaultScopeStore(context.config.identifier));
                      }});

  app->context = buildContextOnOwnThread(assets);
  // Each report also holds up or lets go the session's logout, on the main thread after the report's call.
  app->unsaved.observer = [a, test = unsavedObserver()](std::size_t count, const std::string& name) {
    if (test) test(count, name);
    a->shell->runOnMain([a, count, name] {
      Window* main = a->shell->window("main");
      a->inhibitor->update(count, name, main ? static_cast<GtkWindow*>(main->nativeHandle()) : nullptr);
    });
  };

  try {
    for (const auto& service : services) service.setup(app->context);
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    app->inhibitor = std::make_unique<LogoutInhibitor>(app->context.config.identifier, busRuns);
    app->shell = std::make_unique<GtkShell>(
        app->context,
        [a](Window& window, Call call) {
          if (call.name.rfind("plugin:", 0) == 0) {
            callService(*a->services, window, std::move(call));
          } else if (!handle_invoke(call, a->host)) {
            call.reply.reject("command " + excerptText(call.name) + " not found");
          }
        },
        [a](std::function<void()> task) {
          asio::post(a->pool, [task = std::move(task)] {
            guardPoolThread();
            task();
          });
        },
        [] { gtk_main_quit(); }, app->transfers, app->blocking);
    app->services = std::make_unique<ServiceContext>(ServiceContext{
        *app->shell, app->context.config, *app->scopes, app->pool, app->events, app->blocking, app->transfers});
    app->shell->setPageGoneHook([a] {
      a->transfers.pageGone();
      forgetUnsavedWork(a->unsaved);
    });
    app->shell->setEventFilter(
        [a](const std::string& label, const std::string& event) { return a->events.wants(label, event); });
    app->shell->setCloseHooks(
        [a] {
          std::lock_guard lock(a->unsaved.mutex);
          return std::pair{a->unsaved.count, a->unsaved.name};
        },
        [a](std::function<void()> destroy) {
          // Off the main thread: the writes' pieces are answered through it meanwhile.
          try {
            std::thread([a, destroy] {
              finishWrites(a->transfers);
              a->shell->runOnMain(destroy);
            }).detach();
          } catch (const std::system_error&) {
            a->transfers.refuseWrites();
            a->transfers.dropWrites(std::chrono::steady_clock::now());
            destroy();
          }
        },
        [a] {
          // Kept at a close question: an update under way asks about it again before it ends the program.
          std::lock_guard lock(a->unsaved.mutex);
          ++a->unsaved.changes;
        });
    setExitWait([a] { finishWrites(a->transfers); });
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("building the application failed: ") + e.what());
  }

  // On a thread of its own: a slow temporary folder must not hold back the window. Without a thread to
  // spare, the leftovers wait for the next start.
  try {
    std::thread(updates::removeStaleLeftoversOfThisProgram).detach();
  } catch (const std::system_error&) {
  }

  app.release();  // lives until the process ends; tasks and threads may still hold it
  a->shell->runOnMain([a, start] {
    try {
      a->shell->createWindows();
      // The web engine has put its own fault handler in place by now (see createWindows); the overflow
      // report needs this one on top of it.
      if (!installStackOverflowHandler()) {
        log(Level::Warn, kLibTarget, "Stack overflows cannot be reported: another fault handler took their place");
      }
      setup_app(*a->shell, a->context.config, a->updater, start);
    } catch (const std::exception& e) {
      a->setupFailure = e.what();
      gtk_main_quit();
    }
  });
  gtk_main();
  if (a->setupFailure) throw std::runtime_error("Failed to setup app: " + *a->setupFailure);
  return 0;
}

}  // namespace lumatrope
