// The MIDI commands' bodies until MIDI input lands: a clear refusal that touches no state.
#include "midi/commands.h"

namespace lumatrope::midi {

Result midi_inputs() { return Result::failure(kNotAvailable); }

Result midi_listen(Shell*, MidiState&, const std::vector<std::string>&) { return Result::failure(kNotAvailable); }

Result midi_stop(MidiState&) { return Result::failure(kNotAvailable); }

}  // namespace lumatrope::midi
