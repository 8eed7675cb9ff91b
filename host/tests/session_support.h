// A session bus of a test's own, and a session manager on it that records what the program asks of it.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumatrope::testing {

// A dbus-daemon on a socket in a folder of its own. It starts no service of the system's: only what a test puts on
// it is there.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // For DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  std::filesystem::path folder_;
  std::string address_;
  pid_t pid_ = -1;
};

// A session manager of the desktop on the bus, answered on a thread of its own, recording what the program asks of
// it: GNOME's or Xfce's Inhibit and Uninhibit, or the desktop portal's Inhibit and the Close of its request.
class FakeSessionManager {
 public:
  enum class Flavour { Gnome, Xfce, Portal };
  enum class Answers {
    AtOnce,
    // Inhibit is never answered (the call stays open until the program gives up on it or the manager leaves).
    Never,
    // Every Inhibit fails with an error.
    Refuse,
  };
  struct Options {
    Flavour flavour = Flavour::Gnome;
    Answers answers = Answers::AtOnce;
    // Every answer comes this long after its call.
    std::chrono::milliseconds delay{0};
  };
  struct Call {
    // "Inhibit", "Uninhibit", or the portal's "Close".
    std::string method;
    std::string appId;
    // The window: GNOME's and Xfce's X11 window id; the portal's handle read back from "x11:<hex>".
    std::uint32_t xid = 0;
    std::string reason;
    std::uint32_t flags = 0;
    // Inhibit: the cookie handed out (0 when refused or unanswered), for the portal the number of its request;
    // Uninhibit and Close: the one given back.
    std::uint32_t cookie = 0;
    bool givesBack() const { return method == "Uninhibit" || method == "Close"; }
  };

  explicit FakeSessionManager(const std::string& address);
  FakeSessionManager(const std::string& address, Options options);
  ~FakeSessionManager();
  FakeSessionManager(const FakeSessionManager&) = delete;
  FakeSessionManager& operator=(const FakeSessionManager&) = delete;

  // Once the name is owned on the bus, or false at the limit.
  bool ready() const { return ready_; }
  std::vector<Call> calls();
  // While held, Inhibit calls get no answer; `release` answers those waiting (each after the delay) and the ones
  // after it as usual.
  void hold();
  void release();
  // The most calls that were waiting for their answers at one moment.
  int mostUnanswered();

 private:
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data);
  // On the manager's thread: the answer sent after the delay.
  void answerLater(GDBusMethodInvocation* invocation, GVariant* value);
  Options options_;
  bool ready_ = false;
  std::uint32_t nextCookie_ = 41;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Call> calls_;
  bool held_ = false;
  // Inhibit calls held back, and the ones never answered: their invocations and answers.
  std::vector<std::pair<GDBusMethodInvocation*, GVariant*>> waiting_, never_;
  int unanswered_ = 0, mostUnanswered_ = 0;
};

}  // namespace lumatrope::testing
