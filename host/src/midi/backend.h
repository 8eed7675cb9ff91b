// The MIDI input library as the MIDI commands see it: list the input ports, open one with a callback for every
// message, close it. RtMidi over ALSA implements it here; the tests put a fake in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lumatrope::midi {

// One input port as listed. `name` is the system's own name of the port (bytes, not checked), which
// identifies it when it is opened later; what the page sees is made from it by shownName.
struct PortInfo {
  std::string name;
};

// Called for every message of an open port, on the library's own input thread, with the bytes of one whole
// message. It must not wait for the main thread: closing a port waits for that thread to end.
using MessageSink = std::function<void(std::span<const std::uint8_t> bytes)>;

// An open port. Destroying it closes the port; once the destructor returns, the sink is never called again.
class Connection {
 public:
  virtual ~Connection() = default;
};

// Thread-safe: listing may run beside a command that opens or closes ports.
class Backend {
 public:
  virtual ~Backend() = default;
  // The input ports in the system's order. No MIDI system at all gives an empty list.
  virtual std::vector<PortInfo> ports() = 0;
  // Opens the port named exactly so, the first of that name in a fresh listing. Throws std::runtime_error
  // whose text says why it could not be opened ("invalid port" when no such port is listed any more).
  virtual std::unique_ptr<Connection> open(const PortInfo& port, MessageSink sink) = 0;
};

// RtMidi on ALSA. Nothing is opened until it is asked to list or open.
std::shared_ptr<Backend> systemBackend();

}  // namespace lumatrope::midi
