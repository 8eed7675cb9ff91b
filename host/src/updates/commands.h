// Bodies of the update commands: a check that remembers what it found, and an install of that update.
#pragma once

#include <cstdint>

#include "dispatch.h"
#include "updates/updater.h"

namespace lumatrope::updates {

inline constexpr const char* kNoUpdate = "There's no update to install";
// The install's answer when the person chose, at the question before the end, to keep the program running.
inline constexpr const char* kKept = "\"kept\"";

// Answers the JSON of `update_info_to_json`; replaces the pending update when the check succeeds, with
// nothing when no newer release was found, and leaves it when the check fails.
Result update_check(const UpdaterService* updater, Pending& pending);

// Installs a copy of the pending update, which stays pending; ends the process once the new version runs.
// `agreed` is `unsaved->changes` when the install was asked for: the page had asked about what was unsaved
// then. Whatever has become unsaved or been kept at a close question since is asked about on `app`'s main
// window before the program ends; Cancel there answers `kKept`, with the update still pending.
Result update_install(Pending& pending, Shell* app = nullptr, UnsavedWork* unsaved = nullptr, std::uint64_t agreed = 0);

}  // namespace lumatrope::updates
