// Bodies of the update commands: a check that remembers what it found, and an install of that update.
#pragma once

#include "dispatch.h"
#include "updates/updater.h"

namespace lumatrope::updates {

inline constexpr const char* kNoUpdate = "There's no update to install";

// Answers the JSON of `update_info_to_json`; replaces the pending update when the check succeeds, with
// nothing when no newer release was found, and leaves it when the check fails.
Result update_check(const UpdaterService* updater, Pending& pending);

// Installs a copy of the pending update, which stays pending; ends the process once the new version runs.
Result update_install(Pending& pending);

}  // namespace lumatrope::updates
