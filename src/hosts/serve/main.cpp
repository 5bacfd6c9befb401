// vosterly-serve: the page and the program's commands for a browser on this machine.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app_shell/dispatcher.hpp"
#include "app_shell/library_lock.hpp"
#include "app_shell/shell.hpp"
#include "app_shell/startup.hpp"
#include "app_shell/worker_pool.hpp"
#include "hosts/serve/access_token.hpp"
#include "hosts/serve/loopback_host.hpp"
#include "hosts/serve/serve_options.hpp"
#include "hosts/serve/serve_extensions.hpp"
#include "platform/diagnostics.hpp"
#include "platform/heap_settings.hpp"
#include "platform/open_file_limit.hpp"

int main(int argc, char** argv) {
    using namespace vosterly;
    keep_heap_small(argv);
    raise_open_file_limit();
    auto options = serve::parse_serve_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        log_stderr(options.error());
        log_stderr(serve::serve_usage);
        return 2;
    }
    // Before anything reaches the database: a second host on one library stops here.
    if (auto locked = hold_library_lock(); !locked) {
        log_stderr(locked.error().line());
        return library_taken_exit_status;
    }

    // The same order as the window: extensions, the command handler, then the context.
    auto opened = std::make_shared<serve::OpenRecorder>();
    ShellBuilder builder;
    builder.extension("dialog", serve::browser_dialog_extension())
        .extension("shell", serve::recording_open_extension(opened))
        .extension("event", event_extension())
        .command_handler([](PageCall call) { return dispatch_command(std::move(call)); });
    AppContext context = build_context_on_startup_thread();

    auto token = serve::new_access_token();
    if (!token) fatal_stop("running the application failed: " + token.error());

    // Never destroyed: at exit the process ends without waiting for tasks still running.
    auto* pool = new WorkerPool();
    serve::LoopbackHost host(std::move(builder).build(std::move(context)), *token,
                             [pool](std::function<void()> task) { pool->submit(std::move(task)); });
    auto port = host.bind(options->port);
    if (!port) fatal_stop("running the application failed: " + port.error());

    log_stdout("Vosterly is at " + host.page_address());
    const int code = host.run();
    std::fflush(nullptr);
    std::_Exit(code);
}
