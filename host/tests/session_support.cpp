// The test's own session bus and its session manager.
#include "session_support.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace lumatrope::testing {
namespace {

// A session bus that lets everyone talk and own names, and knows no service folder, so nothing is started on demand
// (the desktop portal of the machine among them).
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// GNOME's and Xfce's session managers answer the same calls under names of their own.
constexpr const char* kManagerXml = R"(<node>
  <interface name="@INTERFACE@">
    <method name="Inhibit">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="u" name="toplevel_xid" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="u" name="inhibit_cookie" direction="out"/>
    </method>
    <method name="Uninhibit">
      <arg type="u" name="inhibit_cookie" direction="in"/>
    </method>
    <method name="IsInhibited">
      <arg type="u" name="flags" direction="in"/>
      <arg type="b" name="is_inhibited" direction="out"/>
    </method>
  </interface>
</node>)";

// The order of the interfaces matters: the first is registered at the portal's own path, the
// second at the path of each request, both picked by index.
constexpr const char* kPortalXml = R"(<node>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit">
      <arg type="s" name="window" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>)";

// `Inhibit` appends the cookie to this prefix to name a request, and `Close` cuts the prefix off
// again to get the cookie back.
constexpr const char* kRequestPrefix = "/org/freedesktop/portal/desktop/request/";

struct Names {
  const char* bus;
  const char* path;
  const char* interface;
};

Names namesOf(FakeSessionManager::Flavour flavour) {
  switch (flavour) {
    case FakeSessionManager::Flavour::Xfce:
      return {"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager"};
    case FakeSessionManager::Flavour::Portal:
      return {"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit"};
    case FakeSessionManager::Flavour::Gnome:
      break;
  }
  return {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager"};
}

}  // namespace

SessionBus::SessionBus() {
  char tmpl[] = "/tmp/lumatrope-bus-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  folder_ = tmpl;
  const auto socket = folder_ / "bus";
  std::string config = kBusConfig;
  config.replace(config.find("@SOCKET@"), 8, socket.string());
  // The temporary stream closes at the end of this statement, so the configuration is complete on
  // disk before the daemon is started to read it.
  std::ofstream(folder_ / "bus.conf") << config;
  // Without forking, the spawned process stays the daemon itself, so `pid_` is the one the
  // destructor has to signal and reap.
  std::string program = "dbus-daemon", configArg = "--config-file=" + (folder_ / "bus.conf").string(),
              nofork = "--nofork";
  char* argv[] = {program.data(), configArg.data(), nofork.data(), nullptr};
  if (posix_spawnp(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start dbus-daemon");
  address_ = "unix:path=" + socket.string();
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // A successful spawn does not mean the daemon is listening yet; the socket's appearance is the
  // sign waited for, looked for every 10 ms for up to a minute.
  while (!std::filesystem::exists(socket)) {
    if (std::chrono::steady_clock::now() >= end) throw std::runtime_error("dbus-daemon made no socket");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SessionBus::~SessionBus() {
  // A pid of -1 passed to kill would signal every process the user may signal, hence the check.
  // The wait reaps the daemon before its folder is removed.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // With an error code, a failed removal is ignored instead of throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

FakeSessionManager::FakeSessionManager(const std::string& address) : FakeSessionManager(address, Options{}) {}

FakeSessionManager::FakeSessionManager(const std::string& address, Options options) : options_(options) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<bool> owned;
  auto done = owned.get_future();
  // `owned` is a local captured by reference; the constructor stays blocked on the future until
  // the thread has set it.
  thread_ = std::thread([this, address, &owned] {
    // GDBus delivers calls to the context that is the thread's default when the object is
    // registered, so this has to come before the registration.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool ok = connection_ != nullptr;
    const Names names = namesOf(options_.flavour);
    if (ok) {
      std::string xml = options_.flavour == Flavour::Portal ? kPortalXml : kManagerXml;
      if (const auto at = xml.find("@INTERFACE@"); at != std::string::npos) xml.replace(at, 11, names.interface);
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
      static const GDBusInterfaceVTable vtable{onCall, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so whoever sees the name on the bus
      // finds the object behind it.
      ok = g_dbus_connection_register_object(connection_, names.path, info->interfaces[0], &vtable, this, nullptr,
                                             nullptr) != 0;
      g_dbus_node_info_unref(info);
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", names.bus, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      // 1: the primary owner.
      guint32 result = 0;
      // Without a reply `result` stays 0, and the manager reports that it is not ready.
      if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      ok = ok && result == 1;
    }
    if (error) g_error_free(error);
    // Set on failure as well, or the constructor would wait forever. The loop runs in either case,
    // so the destructor ends the thread the same way.
    owned.set_value(ok);
    g_main_loop_run(loop_);
    // What was never answered goes unanswered with the connection.
    for (auto* list : {&waiting_, &never_}) {
      for (auto& [invocation, value] : *list) {
        g_object_unref(invocation);
        g_variant_unref(value);
      }
    }
    g_main_context_pop_thread_default(context_);
  });
  ready_ = done.get();
}

FakeSessionManager::~FakeSessionManager() {
  g_main_context_invoke(
      context_,
      +[](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // Once joined, no other thread uses the connection, the loop or the context, and they can be
  // released without a lock.
  thread_.join();
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// Returns a copy, so the caller can go through it while further calls are being recorded.
std::vector<FakeSessionManager::Call> FakeSessionManager::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

int FakeSessionManager::mostUnanswered() {
  std::lock_guard lock(mutex_);
  return mostUnanswered_;
}

// Affects Inhibit calls that arrive from now on; an answer whose timer is already running still
// goes out.
void FakeSessionManager::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

// The work is handed to the context that also runs `onCall`, so a call cannot see `held_` set and
// then join `waiting_` after the list was taken. Calls in `never_` stay there.
void FakeSessionManager::release() {
  g_main_context_invoke(
      context_,
      +[](gpointer data) {
        auto* self = static_cast<FakeSessionManager*>(data);
        std::vector<std::pair<GDBusMethodInvocation*, GVariant*>> waiting;
        {
          std::lock_guard lock(self->mutex_);
          self->held_ = false;
          // The swap leaves `waiting_` empty, so the clean-up at the thread's end does not drop
          // these references a second time.
          waiting.swap(self->waiting_);
        }
        for (auto& [invocation, value] : waiting) self->answerLater(invocation, value);
        return G_SOURCE_REMOVE;
      },
      this);
}

// Takes over the caller's references to both arguments. Each answer has its own timer, so delays
// overlap: with a delay of 100 ms, two calls 10 ms apart are both unanswered for a while and
// `mostUnanswered` gives 2. For a held call the delay starts at its release.
void FakeSessionManager::answerLater(GDBusMethodInvocation* invocation, GVariant* value) {
  struct Answer {
    FakeSessionManager* self;
    GDBusMethodInvocation* invocation;
    GVariant* value;
  };
  GSource* source = g_timeout_source_new(static_cast<guint>(options_.delay.count()));
  g_source_set_callback(
      source,
      +[](gpointer data) {
        auto* answer = static_cast<Answer*>(data);
        {
          std::lock_guard lock(answer->self->mutex_);
          --answer->self->unanswered_;
        }
        // Takes the invocation's reference; the value keeps its own.
        g_dbus_method_invocation_return_value(answer->invocation, answer->value);
        g_variant_unref(answer->value);
        delete answer;
        return G_SOURCE_REMOVE;
      },
      new Answer{this, invocation, value}, nullptr);
  // Attaching takes a reference of its own, so the local one is dropped right after; returning
  // G_SOURCE_REMOVE then ends the source after one answer.
  g_source_attach(source, context_);
  g_source_unref(source);
}

// Serves the manager's object and every portal request object alike, telling calls apart by method
// name, and a `Close` also by its path.
void FakeSessionManager::onCall(GDBusConnection* connection, const char*, const char* path, const char*,
                                const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                gpointer data) {
  auto* self = static_cast<FakeSessionManager*>(data);
  const bool portal = self->options_.flavour == Flavour::Portal;
  Call call;
  call.method = method;
  const std::string_view name = method;
  if (name == "Inhibit" && portal) {
    const char* window = nullptr;
    GVariant* options = nullptr;
    // "&s" borrows the string from the message, while "@a{sv}" gives a new reference that has to
    // be dropped, after the reason has been copied out of it.
    g_variant_get(parameters, "(&su@a{sv})", &window, &call.flags, &options);
    const char* reason = nullptr;
    if (g_variant_lookup(options, "reason", "&s", &reason)) call.reason = reason;
    g_variant_unref(options);
    // "x11:1a" gives 26; a handle without that prefix leaves the window at 0.
    if (std::string_view(window).rfind("x11:", 0) == 0) call.xid = std::stoul(window + 4, nullptr, 16);
  } else if (name == "Inhibit") {
    const char* appId = nullptr;
    const char* reason = nullptr;
    g_variant_get(parameters, "(&su&su)", &appId, &call.xid, &reason, &call.flags);
    call.appId = appId;
    call.reason = reason;
  } else if (name == "Uninhibit") {
    g_variant_get(parameters, "(u)", &call.cookie);
  } else if (name == "Close") {
    // A path ending in "request/41" gives cookie 41.
    call.cookie = std::stoul(std::string(path).substr(std::string_view(kRequestPrefix).size()));
  }
  const bool answered = !(name == "Inhibit" && self->options_.answers != Answers::AtOnce);
  // The first cookie is 41, the next 42. Refused and unanswered calls keep 0 and use up no number.
  if (name == "Inhibit" && answered) call.cookie = self->nextCookie_++;
  bool held = false;
  {
    std::lock_guard lock(self->mutex_);
    self->calls_.push_back(call);
    // Counted up before comparing, so the present call is part of the peak. Calls under `Never`
    // are not taken off again: after two of them, an Uninhibit brings the peak to 3.
    self->mostUnanswered_ = std::max(self->mostUnanswered_, ++self->unanswered_);
    held = self->held_;
  }
  // The error is sent straight away, without the delay, and the call leaves the count first.
  if (name == "Inhibit" && self->options_.answers == Answers::Refuse) {
    {
      std::lock_guard lock(self->mutex_);
      --self->unanswered_;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.gnome.SessionManager.GeneralError",
                                               "Inhibiting is not allowed here");
    return;
  }
  GVariant* value = nullptr;
  if (name == "Inhibit" && portal) {
    // The inhibition is the request object, until it is closed.
    const std::string request = kRequestPrefix + std::to_string(call.cookie);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
    static const GDBusInterfaceVTable vtable{onCall, nullptr, nullptr, {}};
    // Registered before the handle is sent, so a `Close` that follows the answer at once finds its
    // object.
    g_dbus_connection_register_object(connection, request.c_str(), info->interfaces[1], &vtable, self, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(info);
    // A new GVariant is floating; sinking it makes a reference of our own that lasts while the
    // answer waits in a list or for its timer.
    value = g_variant_ref_sink(g_variant_new("(o)", request.c_str()));
  } else if (name == "Inhibit") {
    value = g_variant_ref_sink(g_variant_new("(u)", call.cookie));
  } else if (name == "IsInhibited") {
    value = g_variant_ref_sink(g_variant_new("(b)", FALSE));
  } else {
    value = g_variant_ref_sink(g_variant_new("()"));
  }
  // Holding applies to Inhibit alone; an Uninhibit or Close is answered meanwhile. Under `Never`
  // the call goes to `never_` even while held, so a release does not answer it.
  if (name == "Inhibit" && (!answered || held)) {
    std::lock_guard lock(self->mutex_);
    (answered ? self->waiting_ : self->never_).emplace_back(invocation, value);
    return;
  }
  self->answerLater(invocation, value);
}

}  // namespace lumatrope::testing
