// The MIDI commands. midi_listen and midi_stop hold MidiState's lock for their whole run, so one call's
// closing and opening never interleave with another's; midi_inputs and the input path never take it.
#include "midi/commands.h"

#include <exception>
#include <utility>

#include "log.h"
#include "midi/names.h"
#include "shell/shell.h"

namespace lumatrope::midi {
namespace {

// Runs `body` under the state's lock. A throw that leaves it while the lock is held may have left the list
// half changed, so the state is marked poisoned and every later listen or stop refuses to touch it.
template <class Body>
Result underLock(MidiState& state, Body body) {
  std::lock_guard lock(state.mutex);
  if (state.poisoned) return Result::failure(kPoisoned);
  try {
    return body();
  } catch (...) {
    state.poisoned = true;
    throw;
  }
}

// Closes in the order the ports were opened; each close waits for that port's input thread to end.
void closeAll(MidiState& state) {
  for (auto& connection : state.open) connection.reset();
  state.open.clear();
}

bool wanted(const std::string& name, const std::vector<std::string>& names) {
  if (names.empty()) return true;
  for (const auto& entry : names) {
    if (entry == name) return true;
  }
  return false;
}

}  // namespace

Result midi_inputs(MidiState& state) {
  nlohmann::json answer = nlohmann::json::array();
  for (const auto& port : state.backend->ports()) answer.push_back(shownName(port.name));
  return Result::success(std::move(answer));
}

Result midi_listen(Shell* app, MidiState& state, const std::vector<std::string>& names) {
  return underLock(state, [&] {
    closeAll(state);
    std::vector<std::string> opened;
    for (const auto& port : state.backend->ports()) {
      const std::string name = shownName(port.name);
      if (!wanted(name, names)) continue;
      try {
        state.open.push_back(state.backend->open(
            port, [app](std::span<const std::uint8_t> bytes) { forward_midi_message(app, bytes); }));
        opened.push_back(name);
      } catch (const std::runtime_error& e) {
        log(Level::Warn, kTarget, "MIDI: couldn't open " + name + ": " + e.what());
      }
    }
    log(Level::Info, kTarget, "MIDI: listening to " + listNotation(opened));
    return Result::success(opened);
  });
}

Result midi_stop(MidiState& state) {
  return underLock(state, [&] {
    closeAll(state);
    return Result::success(nullptr);
  });
}

void forward_midi_message(Shell* app, std::span<const std::uint8_t> bytes) {
  try {
    emit_midi_event(app, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  } catch (...) {
    // Nothing may escape into the input library's thread; a message that could not be sent is lost.
  }
}

Result emit_midi_event(Shell* app, std::vector<std::uint8_t> bytes) {
  if (!app) return Result::failure("no window shell to send the MIDI event to");
  // A byte list becomes an array of numbers, which the shell writes out without blanks: [144,60,100].
  app->emit("midi", nlohmann::json(std::move(bytes)));
  return Result::success(nullptr);
}

}  // namespace lumatrope::midi
