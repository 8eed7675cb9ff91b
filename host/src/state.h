// The host's two managed states. Commands get them from the host, never from the page's arguments.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumatrope {

// The open MIDI input connections; empty until MIDI input is built and a page asks to listen.
struct MidiState {
  std::mutex mutex;
  std::vector<std::string> open;
};

// The update found by the last check, if any.
struct PendingUpdate {
  std::string version;
  std::string notes;
};
struct Pending {
  std::mutex mutex;
  std::optional<PendingUpdate> update;
};

}  // namespace lumatrope
