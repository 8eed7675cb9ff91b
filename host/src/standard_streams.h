// What the process still has for standard output and standard error as it ends, handed over without waiting on
// their readers.
#pragma once

#include <chrono>
#include <string>

namespace lumatrope {

// Writes `errorText` (may be empty) to standard error, then flushes stdio's standard output and standard error, on a
// thread of its own, and returns once that is done or `limit` has passed, whichever comes first. A stream whose
// reader has stopped (an unscrolled `| less`, a terminal held by Ctrl+S) then holds the end no longer than `limit`:
// the write still waiting goes with the process, which the caller ends without touching stdio again (`_Exit`).
void endStandardStreams(std::string errorText, std::chrono::milliseconds limit);

}  // namespace lumatrope
