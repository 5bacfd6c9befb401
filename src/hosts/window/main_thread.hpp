#pragma once
// GTK and the web view may only be touched from the main thread; answers of asynchronous
// commands and events come from worker threads, so they are handed over through the main
// loop.
#include <functional>

namespace vosterly::window {

// Queues `work` to run on the main loop's thread. Always queued, even from the main thread
// itself: a reply then never runs inside the signal handler that received the call.
void post_to_main_thread(std::function<void()> work);

}  // namespace vosterly::window
