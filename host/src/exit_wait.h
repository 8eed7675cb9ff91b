// What must end before the process does, wherever it is ended: the file writes under way.
#pragma once

#include <functional>

namespace lumatrope {

// Set once by the start-up, before any command runs.
void setExitWait(std::function<void()> wait);
// Returns once the writes under way have finished or been dropped; at once when nothing was set.
void waitBeforeExit();

}  // namespace lumatrope
