// How a MIDI port's system name becomes the name the page sees, and how a list of names is written in the log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumatrope::midi {

// ALSA names a port "<client>:<port> <client number>:<port number>"; the numbers change whenever the device is
// plugged in again, so they are dropped and a device keeps its name (and the user's choice of it) across
// re-plugging. Bytes that are not UTF-8 become U+FFFD, since the name must cross the bridge as JSON text.
std::string shownName(std::string_view systemName);

// The names in list notation: ["a", "b \"c\""], each in double quotes with a double quote or backslash
// preceded by a backslash and control characters escaped; [] for none.
std::string listNotation(const std::vector<std::string>& names);

}  // namespace lumatrope::midi
