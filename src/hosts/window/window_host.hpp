#pragma once
// The desktop window: one GTK window labelled "main" with the application's menu bar above a
// web view that shows the embedded page from the vosterly://app/ scheme and hands its calls to
// the shell.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_shell/shell.hpp"
#include "command_interface/app_handle.hpp"
#include "hosts/window/gtk_dialogs.hpp"

namespace vosterly::window {

inline constexpr const char* page_scheme = "vosterly";
inline constexpr const char* page_origin = "vosterly://app/";

using TaskRunner = std::function<void(std::function<void()>)>;

class WindowHost {
public:
    WindowHost(Shell shell, std::shared_ptr<DialogParent> dialog_parent, TaskRunner run_task);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Creates the window of the configuration's window "main" and loads its page. GTK must
    // be initialised.
    std::expected<void, std::string> open_window();

    // Runs the main loop until the window closes or an exit is requested; answers the code.
    int run();

    AppHandle& app();

    // The window's widgets, for looking at from outside (tests); null once it has closed.
    GtkWindow* gtk_window() const { return window_open_ ? GTK_WINDOW(window_) : nullptr; }
    WebKitWebView* web_view() const { return web_view_; }
    GtkMenuShell* menu_bar() const { return window_open_ ? GTK_MENU_SHELL(menu_bar_) : nullptr; }

    // One call from the page's message handler ("vosterly"), on the main thread.
    void on_page_message(JSCValue* value, WebKitScriptMessageReply* reply);

private:
    class Handle;
    friend class Handle;

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);

    Shell shell_;
    std::shared_ptr<DialogParent> dialog_parent_;
    TaskRunner run_task_;
    std::unique_ptr<Handle> handle_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    GtkWidget* menu_bar_ = nullptr;
    std::string window_label_;
    std::atomic<bool> window_open_{false};
    std::atomic<bool> loop_running_{false};
    std::atomic<int> exit_code_{0};
};

}  // namespace vosterly::window
