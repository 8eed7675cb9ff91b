// A session bus of a test's own, and a session manager on it that records what the program asks of it.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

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

// org.gnome.SessionManager's Inhibit and Uninhibit, answered on a thread of its own; with `refuse`, every Inhibit
// fails with an error.
class FakeSessionManager {
 public:
  struct Call {
    std::string method;
    std::string appId;
    std::uint32_t xid = 0;
    std::string reason;
    std::uint32_t flags = 0;
    // Inhibit: the cookie handed out (0 when refused); Uninhibit: the cookie given back.
    std::uint32_t cookie = 0;
  };

  FakeSessionManager(const std::string& address, bool refuse = false);
  ~FakeSessionManager();
  FakeSessionManager(const FakeSessionManager&) = delete;
  FakeSessionManager& operator=(const FakeSessionManager&) = delete;

  // Once the name is owned on the bus, or false at the limit.
  bool ready() const { return ready_; }
  std::vector<Call> calls();

 private:
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data);
  bool refuse_;
  bool ready_ = false;
  std::uint32_t nextCookie_ = 41;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace lumatrope::testing
