// Whether a session bus runs, and a process that starts none where it doesn't.
#pragma once

namespace lumatrope {

// Whether a session bus is named where the D-Bus libraries look before they would start one of their own: a
// non-empty `address` (DBUS_SESSION_BUS_ADDRESS), else a `bus` entry in `runtimeDir` (XDG_RUNTIME_DIR). Either may
// be null. The address the program sets where there is none (settleSessionBus) names none.
bool sessionBusNamed(const char* address, const char* runtimeDir);

// At the start, before any thread runs (it changes the environment): the program calls it as it loads. Where no
// session bus is named, a D-Bus library asked for one would autolaunch a bus with dbus-launch, and the desktop
// services activated on it (the accessibility bus, the portals) would outlive the program; so
// DBUS_SESSION_BUS_ADDRESS is pointed at an address no library can connect to, and every part of the process and
// every process it starts (the web engine's, the accessibility bridge, the settings back end, GIO's launching) finds
// no bus and goes on without one. Returns
// whether a session bus runs; a later call answers as the first did, and sets the address again only where the
// environment no longer holds it.
bool settleSessionBus();

}  // namespace lumatrope
