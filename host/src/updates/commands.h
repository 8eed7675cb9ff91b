// Bodies of the update commands. Updates are not built yet, so each answers that they are not available.
#pragma once

#include "dispatch.h"

namespace lumatrope::updates {

inline constexpr const char* kNotAvailable = "Updates are not available yet";

Result update_check(Shell* app, Pending& pending);
Result update_install(Shell* app, Pending& pending);

}  // namespace lumatrope::updates
