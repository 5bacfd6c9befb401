/*
 * Builds the application context on a pthread with an 8 MiB stack, a size std::thread offers no
 * way to choose, while the caller blocks until it finishes. The job record lives on the caller's
 * stack and is passed to the thread by pointer. The join makes the thread's writes visible before
 * they are read. A failure to create the thread, join it or build the context ends the process
 * through fatal_stop.
 */
#include "app_shell/startup.hpp"

#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "platform/diagnostics.hpp"
#include "platform/process.hpp"

namespace vosterly {
namespace {

struct StartupJob {
    const std::function<AppContext()>* build = nullptr;
    std::optional<AppContext> context;
    std::string failure;  // what `build` threw, when it did
};

void* run_startup_job(void* raw) {
    auto* job = static_cast<StartupJob*>(raw);
    // Nothing may escape a pthread start routine; the failure is reported by the waiting
    // thread, which owns the process's exit.
    try {
        // emplace leaves `context` empty when build throws. That empty optional is how the waiting
        // side tells failure from success.
        job->context.emplace((*job->build)());
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown exception";
    }
    return nullptr;
}

}  // namespace

void fatal_stop(std::string_view message) {
    log_stderr(message);
    // _Exit skips atexit handlers and static destructors, so nothing else runs after the message.
    std::_Exit(fatal_exit_status);
}

AppContext build_context_on_startup_thread(const std::function<AppContext()>& build) {
    StartupJob job;
    job.build = &build;

    pthread_attr_t attributes;
    int rc = pthread_attr_init(&attributes);
    pthread_t thread{};
    if (rc == 0) {
        rc = pthread_attr_setstacksize(&attributes, startup_thread_stack_size);
        if (rc == 0) rc = pthread_create(&thread, &attributes, run_startup_job, &job);
        // The attributes are destroyed whether or not pthread_create succeeded. rc keeps the code
        // of the first step that failed.
        pthread_attr_destroy(&attributes);
    }
    if (rc != 0) fatal_stop("unable to create thread with 8MiB stack: " + os_error_text(rc));

    // Only reached with a created thread, since fatal_stop does not return.
    rc = pthread_join(thread, nullptr);
    if (rc != 0) fatal_stop("failed to join thread: " + os_error_text(rc));

    if (!job.context)
        fatal_stop("failed to create the generated application context: " + job.failure);
    return std::move(*job.context);
}

}  // namespace vosterly
