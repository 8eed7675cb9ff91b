// The MIDI backend over RtMidi on ALSA. Each open port is its own RtMidiIn, that is one sequencer client with
// one input thread, which RtMidi joins when the port is closed.
#include <RtMidi.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "midi/backend.h"

namespace lumatrope::midi {
namespace {

// The client name other MIDI programs show for the program's connections.
constexpr const char* kClientName = "Lumatrope";
constexpr const char* kPortName = "Lumatrope input";

// RtMidi reports with its own exception type, which is no std::runtime_error.
std::unique_ptr<RtMidiIn> makeInput() {
  try {
    return std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
  } catch (const RtMidiError& e) {
    throw std::runtime_error(e.getMessage());
  }
}

class RtMidiConnection final : public Connection {
 public:
  RtMidiConnection(std::unique_ptr<RtMidiIn> input, MessageSink sink)
      : input_(std::move(input)), sink_(std::move(sink)) {}
  RtMidiConnection(const RtMidiConnection&) = delete;
  RtMidiConnection& operator=(const RtMidiConnection&) = delete;

  ~RtMidiConnection() override {
    try {
      input_->closePort();
      input_->cancelCallback();
    } catch (const RtMidiError& e) {
      std::fprintf(stderr, "MIDI: closing a port failed: %s\n", e.getMessage().c_str());
    }
  }

  void open(unsigned int number) {
    // Every kind passes: SysEx, timing and active sensing reach the page like any other message.
    input_->ignoreTypes(false, false, false);
    input_->setCallback(&RtMidiConnection::onMessage, this);
    input_->openPort(number, kPortName);
  }

 private:
  // On RtMidi's input thread. The timestamp is not used.
  static void onMessage(double, std::vector<unsigned char>* message, void* self) {
    if (!message) return;
    static_cast<RtMidiConnection*>(self)->sink_(std::span<const std::uint8_t>(message->data(), message->size()));
  }

  std::unique_ptr<RtMidiIn> input_;
  MessageSink sink_;
};

class RtMidiBackend final : public Backend {
 public:
  std::vector<PortInfo> ports() override {
    std::vector<PortInfo> list;
    try {
      auto input = makeInput();
      const unsigned int count = input->getPortCount();
      for (unsigned int i = 0; i < count; ++i) {
        // A port that went away since the count has no name and is left out.
        std::string name = input->getPortName(i);
        if (!name.empty()) list.push_back({std::move(name)});
      }
    } catch (const std::exception&) {
      // No sequencer (no sound card, no ALSA in a container): there are no MIDI inputs.
      return {};
    }
    return list;
  }

  std::unique_ptr<Connection> open(const PortInfo& port, MessageSink sink) override {
    auto input = makeInput();
    // The port may have moved or gone since it was listed; the system name with its client and port
    // numbers finds it again, or finds nothing.
    std::optional<unsigned int> number;
    try {
      const unsigned int count = input->getPortCount();
      for (unsigned int i = 0; i < count && !number; ++i) {
        if (input->getPortName(i) == port.name) number = i;
      }
    } catch (const RtMidiError& e) {
      throw std::runtime_error(e.getMessage());
    }
    if (!number) throw std::runtime_error("invalid port");
    auto connection = std::make_unique<RtMidiConnection>(std::move(input), std::move(sink));
    try {
      connection->open(*number);
    } catch (const RtMidiError& e) {
      throw std::runtime_error(e.getMessage());
    }
    return connection;
  }
};

}  // namespace

std::shared_ptr<Backend> systemBackend() { return std::make_shared<RtMidiBackend>(); }

}  // namespace lumatrope::midi
