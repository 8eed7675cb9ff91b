// The test builds' probe of the running host, asked through a message dialog titled "Probe".
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace lumatrope {

// Main thread. "mode": $LUMATROPE_TEST_MODE. "reset": starts timing the main loop (from now on) and
// measuring the host's memory from its size now. "report": {stallMs: the longest time between two turns of
// the main loop since the reset, peakExtraBytes: the peak resident size since the reset above the size at
// the reset}. "busy": two other threads spin, each on a core of its own while the machine has them, until
// "calm", so that a figure can be taken beside the same one on a machine with two cores less. "tooltip": the
// tooltip on screen as GTK holds it, {chars, head: its first two characters, tail: its last three}, or null.
nlohmann::json probeAnswer(const std::string& question);

}  // namespace lumatrope
