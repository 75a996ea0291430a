// Handing work to the GTK main thread, the only thread that may touch GTK or
// WebKit.
#pragma once

#include <functional>

namespace tessarine {

// Queues `job` for the main loop from any thread, the main thread included.
// Jobs run in the order they were queued, never inside this call, and never
// once the main loop has stopped turning.
void run_on_main(std::function<void()> job);

}  // namespace tessarine
