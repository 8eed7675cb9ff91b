// The hop from any thread to the main thread: work queued on the default main context.
#pragma once

#include <functional>

namespace lumatrope {

// Callable from any thread, never waits. Tasks run on the thread that iterates the default main context (the
// GTK main thread), one by one in the order they were queued.
void queueOnMain(std::function<void()> task);

}  // namespace lumatrope
