// The crash file: the fault and the backtrace of a process that ends by a fault, in the log folder, where a
// person can find it and send it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumatrope {

// Reports of runs that have ended kept in the log folder; older ones are deleted at start. The files of runs still
// going, this one's included, are not counted.
inline constexpr std::size_t kKeptCrashFiles = 3;

// "crash_2026-12-16_03-35-39_1234.txt": the start of the run in UTC and its process id.
std::string crashFileName(std::chrono::system_clock::time_point started, long processId);

// Whether `fileName` is a crash file's name.
bool isCrashFileName(std::string_view fileName);

// At start, once the log folder exists: deletes the crash files that runs which have ended left empty, keeps
// the newest kKeptCrashFiles reports, opens this run's file and calls `backtrace` once, so that the fault handler
// has nothing left to open or load. Each running program holds a lock on its own file, so another instance's start
// never deletes it. Only regular files are opened or deleted, never through a link, and none is waited on (a FIFO
// under a report's name is left alone). Returns the error, or nothing.
std::optional<std::string> prepareCrashReport(const std::filesystem::path& folder, std::string_view version,
                                              std::chrono::system_clock::time_point started);

// Async-signal-safe (only `write`, `process_vm_readv`, `backtrace` and `backtrace_symbols_fd`): writes the fault, the
// program counter and, when the jump to it was the fault, the caller the stack names (both from `context`, the
// handler's `ucontext_t`, which may be null; it is changed while the frames are unwound and then put back), an
// extra line (`note`, may be null) and the calling thread's backtrace into this run's file. Only the first call of
// the run writes; without a prepared file it does nothing.
void writeCrashReport(int signal, const void* address, void* context, const char* note);

// At a normal end: this run's file goes when nothing was written into it.
void endCrashReport();

}  // namespace lumatrope
