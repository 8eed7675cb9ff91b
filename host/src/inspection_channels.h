// The web engine's channels into the page that the environment can open.
#pragma once

namespace lumatrope {

// What WebKitGTK 4.1 reads from the environment to open a remote inspector: WEBKIT_INSPECTOR_SERVER (the inspector
// protocol on a socket) and WEBKIT_INSPECTOR_HTTP_SERVER (the same over HTTP and WebSocket), each an address to
// listen on. Whoever reaches that address (on loopback any local user, another uid included) can run script in the
// page and so call the host with the user's file grants.
inline constexpr const char* kInspectionVariables[] = {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};

// Clears them, so the web context opens no inspector and the engine's processes inherit none. At the start, before
// any thread runs (it changes the environment) and before the web context exists.
void closeInspectionChannels();

}  // namespace lumatrope
