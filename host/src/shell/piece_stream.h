// The body of a transfer's answer. The web view takes an answer's body in steps, each asked for when the one
// before has come, and passes each step on to the page's process as a message of its own:
// - A message of more than 4 KiB goes through a shared memory region made for it alone, which costs both
//   processes more than the bytes do, so a step here is never more than fits a 4 KiB message.
// - A memory stream answers every step on a turn of the main loop of its own, and on a busy machine each turn
//   may wait for the processor; this stream answers a run of steps at once, inside the step that asked, and
//   lets the main loop turn between runs.
#pragma once

#include <gio/gio.h>

#include <cstddef>

namespace lumatrope {

// The bytes of one step: a 4 KiB message less what the web view's message wraps around them.
inline constexpr std::size_t kPieceStepBytes = 3840;

// Steps answered in one run at most: about 480 KiB, which holds the main loop for a few milliseconds.
inline constexpr unsigned kPieceStepsAtOnce = 128;

// A stream of `bytes`, which it holds until it is finalised. Main thread only, as the web view reads it.
GInputStream* pieceStreamNew(GBytes* bytes);

}  // namespace lumatrope
