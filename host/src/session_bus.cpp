// The session bus as the program finds it at the start.
#include "session_bus.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace lumatrope {
namespace {

// A transport neither GDBus nor libdbus knows: a connection fails at once, and, unlike a path, nobody can put a bus
// of their own there.
constexpr const char* kNoBus = "disabled:";

}  // namespace

bool sessionBusNamed(const char* address, const char* runtimeDir) {
  // The program's own "none", inherited by a program it starts again (an update's restart).
  if (address && std::string_view(address) == kNoBus) return false;
  if (address && *address) return true;
  if (!runtimeDir || !*runtimeDir) return false;
  struct stat entry {};
  return ::lstat((std::string(runtimeDir) + "/bus").c_str(), &entry) == 0;
}

bool settleSessionBus() {
  // Written by the first call, before any other thread exists, and only read afterwards.
  static enum { kUnsettled, kRuns, kNone } settled = kUnsettled;
  if (settled == kUnsettled) {
    settled = sessionBusNamed(::getenv("DBUS_SESSION_BUS_ADDRESS"), ::getenv("XDG_RUNTIME_DIR")) ? kRuns : kNone;
  }
  // Set again where the environment it was set in was not the one that lasted (see main.cpp).
  const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (settled == kNone && !(address && std::string_view(address) == kNoBus)) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
  }
  return settled == kRuns;
}

}  // namespace lumatrope
