// Bodies of the MIDI commands, and the path of an incoming message from the input thread to the page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dispatch.h"

namespace lumatrope::midi {

inline constexpr const char* kPoisoned = "poisoned lock: another task failed inside";
inline constexpr std::string_view kTarget = "lumatrope_lib::midi";

// The shown name of every input port, in list order, repeated names included. Takes no lock.
Result midi_inputs(MidiState& state);
// Closes every open port, then opens each listed port whose shown name equals one of `names` byte for byte
// (every port for an empty list) and answers the names opened, in list order.
Result midi_listen(Shell* app, MidiState& state, const std::vector<std::string>& names);
// Closes every open port; answers null.
Result midi_stop(MidiState& state);

// One message of an open port, on the input thread: copied and sent to the page; a failure is dropped.
void forward_midi_message(Shell* app, std::span<const std::uint8_t> bytes);
// Sends the event "midi" with the bytes as a compact JSON array of numbers to every web view.
Result emit_midi_event(Shell* app, std::vector<std::uint8_t> bytes);

}  // namespace lumatrope::midi
