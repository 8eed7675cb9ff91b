// The signals that ask the program to end (SIGTERM, SIGHUP, SIGINT: kill, a session's or a terminal's end,
// Ctrl+C): held from the program's first instant, and taken as close requests once the main loop can answer them.
#pragma once

#include <glib.h>

namespace lumatrope {

// Blocks the three on the calling thread, and notes those the program was started with ignored (`nohup` ignores
// SIGHUP, a shell's background job SIGINT): they stay ignored, in every process the program starts too (the web
// engine's among them), whatever the library that starts it resets. Called before any other thread exists, so that
// every thread starts with them blocked and none can take a signal's default action, the end of the program, while it
// starts. Only the first call does anything.
void holdEndSignals();

// Puts `onEnd` in place as a main-loop source for each of the three not started ignored, then lets them through on
// the calling thread: one that came while they were held arrives now, and like every later one becomes a call of
// `onEnd` on the main loop.
void takeEndSignals(GSourceFunc onEnd, gpointer data);

}  // namespace lumatrope
