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

// Crash files kept in the log folder, this run's included; older ones are deleted at start.
inline constexpr std::size_t kKeptCrashFiles = 3;

// "crash_2026-12-16_03-35-39_1234.txt": the start of the run in UTC and its process id.
std::string crashFileName(std::chrono::system_clock::time_point started, long processId);

// Whether `fileName` is a crash file's name.
bool isCrashFileName(std::string_view fileName);

// At start, once the log folder exists: deletes the crash files that runs which have ended left empty, keeps
// the newest reports so that with this run's file there are kKeptCrashFiles, opens this run's file and calls
// `backtrace` once, so that the fault handler has nothing left to open or load. Each running program holds a
// lock on its own file, so another instance's start never deletes it. Returns the error, or nothing.
std::optional<std::string> prepareCrashReport(const std::filesystem::path& folder, std::string_view version,
                                              std::chrono::system_clock::time_point started);

// Async-signal-safe (only `write`, `backtrace` and `backtrace_symbols_fd`): writes the fault, an extra line
// (`note`, may be null) and the calling thread's backtrace into this run's file. Only the first call of the
// run writes; without a prepared file it does nothing.
void writeCrashReport(int signal, const void* address, const char* note);

// At a normal end: this run's file goes when nothing was written into it.
void endCrashReport();

}  // namespace lumatrope
