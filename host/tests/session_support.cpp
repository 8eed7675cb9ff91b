// The test's own session bus and its session manager.
#include "session_support.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>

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

constexpr const char* kManagerXml = R"(<node>
  <interface name="org.gnome.SessionManager">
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

}  // namespace

SessionBus::SessionBus() {
  char tmpl[] = "/tmp/lumatrope-bus-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  folder_ = tmpl;
  const auto socket = folder_ / "bus";
  std::string config = kBusConfig;
  config.replace(config.find("@SOCKET@"), 8, socket.string());
  std::ofstream(folder_ / "bus.conf") << config;
  std::string program = "dbus-daemon", configArg = "--config-file=" + (folder_ / "bus.conf").string(),
              nofork = "--nofork";
  char* argv[] = {program.data(), configArg.data(), nofork.data(), nullptr};
  if (posix_spawnp(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start dbus-daemon");
  address_ = "unix:path=" + socket.string();
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(socket)) {
    if (std::chrono::steady_clock::now() >= end) throw std::runtime_error("dbus-daemon made no socket");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SessionBus::~SessionBus() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

FakeSessionManager::FakeSessionManager(const std::string& address, bool refuse) : refuse_(refuse) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<bool> owned;
  auto done = owned.get_future();
  thread_ = std::thread([this, address, &owned] {
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool ok = connection_ != nullptr;
    if (ok) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kManagerXml, nullptr);
      static const GDBusInterfaceVTable vtable{onCall, nullptr, nullptr, {}};
      ok = g_dbus_connection_register_object(connection_, "/org/gnome/SessionManager", info->interfaces[0], &vtable,
                                             this, nullptr, nullptr) != 0;
      g_dbus_node_info_unref(info);
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.gnome.SessionManager", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, nullptr);
      // 1: the primary owner.
      guint32 result = 0;
      if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      ok = ok && result == 1;
    }
    if (error) g_error_free(error);
    owned.set_value(ok);
    g_main_loop_run(loop_);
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
  thread_.join();
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::vector<FakeSessionManager::Call> FakeSessionManager::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeSessionManager::onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeSessionManager*>(data);
  Call call;
  call.method = method;
  const std::string_view name = method;
  if (name == "Inhibit") {
    const char* appId = nullptr;
    const char* reason = nullptr;
    g_variant_get(parameters, "(&su&su)", &appId, &call.xid, &reason, &call.flags);
    call.appId = appId;
    call.reason = reason;
    if (!self->refuse_) call.cookie = self->nextCookie_++;
  } else if (name == "Uninhibit") {
    g_variant_get(parameters, "(u)", &call.cookie);
  }
  {
    std::lock_guard lock(self->mutex_);
    self->calls_.push_back(call);
  }
  if (name == "Inhibit" && self->refuse_) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.gnome.SessionManager.GeneralError",
                                               "Inhibiting is not allowed here");
  } else if (name == "Inhibit") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.cookie));
  } else if (name == "IsInhibited") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace lumatrope::testing
