// vosterly: the desktop window.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtk/gtk.h>

#include "app_shell/dispatcher.hpp"
#include "app_shell/library_lock.hpp"
#include "app_shell/shell.hpp"
#include "app_shell/startup.hpp"
#include "app_shell/worker_pool.hpp"
#include "hosts/window/desktop_opener.hpp"
#include "hosts/window/gtk_dialogs.hpp"
#include "hosts/window/start_refusal_panel.hpp"
#include "hosts/window/window_host.hpp"
#include "platform/diagnostics.hpp"
#include "platform/heap_settings.hpp"

int main(int, char** argv) {
    using namespace vosterly;
    using namespace vosterly::window;
    keep_heap_small(argv);

    // The shell in start-up order: the message-dialog extension, the opener, the one handler of
    // the program's own commands, then the application context on its start-up thread.
    auto dialog_parent = std::make_shared<DialogParent>();
    ShellBuilder builder;
    builder.extension("dialog", gtk_dialog_extension(dialog_parent))
        .extension("shell", desktop_open_extension())
        .extension("event", event_extension())
        .command_handler([](PageCall call) { return dispatch_command(std::move(call)); });
    AppContext context = build_context_on_startup_thread();

    g_set_prgname("vosterly");
    g_set_application_name(context.identity.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        fatal_stop("running the application failed: cannot open the display");
    // After the display, so that a refusal is seen, and before anything reaches the database.
    if (auto locked = hold_library_lock(); !locked) {
        log_stderr(locked.error().line());
        show_start_refusal_panel(locked.error().headline, locked.error().detail);
        return library_taken_exit_status;
    }

    // Never destroyed: at exit the process ends without waiting for tasks still running.
    auto* pool = new WorkerPool();
    WindowHost host(std::move(builder).build(std::move(context)), dialog_parent,
                    [pool](std::function<void()> task) { pool->submit(std::move(task)); });
    if (auto opened = host.open_window(); !opened)
        fatal_stop("running the application failed: " + opened.error());

    const int code = host.run();
    std::fflush(nullptr);
    std::_Exit(code);
}
