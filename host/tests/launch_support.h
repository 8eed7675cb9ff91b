// Starting the built program as a child process and watching its window on the X server.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumatrope::testing {

// A connection to $DISPLAY.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool connected() const { return display_ != nullptr; }
  // The first top-level window with that title, mapped or not.
  std::optional<::Window> find(const std::string& title);
  // Every window with that title, mapped or not, in the order of the tree.
  std::vector<::Window> findAll(const std::string& title);
  bool viewable(::Window w);
  std::pair<int, int> size(::Window w);
  // The smallest size the window asks the window manager to allow, or 0 × 0 when it sets none.
  std::pair<int, int> minimumSize(::Window w);
  // The sizes of the icons the window offers the window manager (_NET_WM_ICON), in its order.
  std::vector<std::pair<int, int>> iconSizes(::Window w);
  // Asks the window to close as a window manager's close button does.
  void close(::Window w);
  // A press and release of the left button at (x, y) inside the window, as from the mouse.
  void click(::Window w, int x, int y);
  // The pointer moved to (x, y) inside the window, as from the mouse.
  void pointTo(::Window w, int x, int y);
  // The left button pressed at (x, y) inside the window and held; `release` lets it go where the pointer is.
  void press(::Window w, int x, int y);
  void release();
  // The top-level windows on screen whose window type is `type` ("_NET_WM_WINDOW_TYPE_TOOLTIP").
  std::vector<::Window> viewableOfType(const std::string& type);
  // The keys pressed in order and released in reverse, as from the keyboard ("Control_L", "d").
  void keys(const std::vector<std::string>& names);
  // One row of the window's pixels as 0xRRGGBB, left to right.
  std::vector<unsigned long> row(::Window w, int y);
  // A rectangle of the window's pixels as 0xRRGGBB, row by row, taken at once; empty where it can't be read.
  std::vector<unsigned long> area(::Window w, int x, int y, int width, int height);

 private:
  void search(::Window under, const std::string& title, std::vector<::Window>& found, bool all);
  Display* display_ = nullptr;
};

// The window's main loop timed from outside: a connection of its own sends the window _NET_WM_PING, which GDK
// answers as it handles its X events on the main loop, and sends the next one 5 ms after each answer, on a thread of
// its own from construction until `stop`. A stall of the main loop is a ping that waits as long for its answer.
class PingWatch {
 public:
  explicit PingWatch(::Window w);
  ~PingWatch();
  PingWatch(const PingWatch&) = delete;
  PingWatch& operator=(const PingWatch&) = delete;

  // Stops the pings and answers the longest round trip, in milliseconds, the one still waiting counted as far as
  // it got; nothing when no ping was answered.
  std::optional<double> stop();
  // After `stop`: how many round trips took longer than `ms`.
  std::size_t over(double ms) const;

 private:
  void run(::Window w);
  Display* display_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::atomic<long> answered_{0};
  std::atomic<double> longestMs_{0};
  std::vector<double> roundTripsMs_;  // the thread's until `stop`
  std::thread thread_;
};

// The program running in a scratch home, so its log folder is its own.
class Program {
 public:
  // `prepare` runs on the scratch home before the program starts; `unset` names variables to leave out, and
  // `set` holds "NAME=value" entries to add; `args` follow the path (`path` may be a starter such as nohup that
  // runs the program they name). It starts with every signal let through, and SIGTERM, SIGHUP and SIGINT at their
  // default action, whatever the test's own are.
  explicit Program(const std::string& path, const std::function<void(const std::filesystem::path& home)>& prepare = {},
                   const std::vector<std::string>& unset = {}, const std::vector<std::string>& set = {},
                   const std::vector<std::string>& args = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Everything written to standard output so far.
  std::string output();
  // Everything written to standard error so far.
  std::string errors();
  pid_t pid() const { return pid_; }
  // How many times `text` occurs in the output so far.
  int count(const std::string& text);
  // Waits up to `limit` for the output to contain `text`.
  bool waitFor(const std::string& text, std::chrono::milliseconds limit);
  // The exit code once the process has ended within `limit`, or nothing (the process is then killed).
  std::optional<int> wait(std::chrono::milliseconds limit);
  std::filesystem::path logFile() const;
  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::thread reader_, errorReader_;
  std::mutex mutex_;
  std::string output_, errors_;
};

// How long a desktop test waits for what the program does: room for two busy cores; only a hang reaches it.
inline constexpr std::chrono::milliseconds kLimit = std::chrono::minutes(3);
// Keeps the program's start watchdog out of a test's way.
inline const std::string kPatientWatchdog = "LUMATROPE_TEST_WATCHDOG_MS=3600000";

// The file's bytes, or "" where it can't be read.
std::string readAll(const std::filesystem::path& p);
// Waits up to `limit` for `done` to hold.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit);
// Waits up to `limit` for the window titled Lumatrope to be on screen.
std::optional<::Window> waitViewable(XServer& x, std::chrono::milliseconds limit = kLimit);
// One connection for the whole run: an X server resets when its last client leaves, and a test that connects during
// that reset would find no server.
XServer& sharedX();

}  // namespace lumatrope::testing
