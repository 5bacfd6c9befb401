#pragma once
// What both hosts do before they build their shell: build the application context on a
// start-up thread of its own and stop the program when that cannot be done. Start-up opens
// no database and reads no setting; those happen inside the commands on first use.
#include <cstddef>
#include <functional>
#include <string_view>

#include "app_shell/app_context.hpp"

namespace vosterly {

// The stack the start-up thread gets: the context is built from sizeable parsed texts.
inline constexpr std::size_t startup_thread_stack_size = 8 * 1024 * 1024;

// The status every fatal start-up stop ends the process with.
inline constexpr int fatal_exit_status = 101;

// Writes `message` to standard error and ends the process with status 101.
[[noreturn]] void fatal_stop(std::string_view message);

// Runs `build` on a thread of its own with an 8 MiB stack while the caller waits for it, and
// returns what it built. Stops the program (status 101) when the thread cannot be created or
// joined, or when `build` throws.
AppContext build_context_on_startup_thread(
    const std::function<AppContext()>& build = build_app_context);

}  // namespace vosterly
