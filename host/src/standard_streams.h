// What the process still has for standard output and standard error as it ends, handed over without waiting on
// their readers.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace lumatrope {

// Writes `errorText` (may be empty) to standard error, then flushes stdio's standard output and standard error, on a
// thread of its own, and returns once that is done or `limit` has passed, whichever comes first. A stream whose
// reader has stopped (an unscrolled `| less`, a terminal held by Ctrl+S) then holds the end no longer than `limit`:
// the write still waiting goes with the process, which the caller ends without touching stdio again (`_Exit`).
void endStandardStreams(std::string errorText, std::chrono::milliseconds limit);

// Writes `text` straight to the descriptor, never through stdio: a write that a reader who stopped holds up then holds
// no stream lock, so whoever else writes, flushes or ends the process never waits behind it. Gives up on an error (a
// reader gone, a descriptor closed).
void writeWhole(int fd, std::string_view text);

}  // namespace lumatrope
