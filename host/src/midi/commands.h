// Bodies of the MIDI commands. MIDI input is not built yet, so each answers that it is not available.
#pragma once

#include <string>
#include <vector>

#include "dispatch.h"

namespace lumatrope::midi {

inline constexpr const char* kNotAvailable = "MIDI input is not available yet";

Result midi_inputs();
Result midi_listen(Shell* app, MidiState& state, const std::vector<std::string>& names);
Result midi_stop(MidiState& state);

}  // namespace lumatrope::midi
