/*
 * Hosts the single application window: open_window builds a GTK window with the menu bar above a
 * WebKit view, serves the embedded page through the custom scheme, limits navigation to that page
 * and routes each script message to the shell. Replies and events are produced on worker threads
 * and reach the page only through post_to_main_thread. The nested Handle is the AppHandle that
 * commands use to emit events, request an exit or spawn work. It reads the atomic window_open_ and
 * loop_running_ flags, which the destroy handler and run update. Posted work and registered
 * callbacks hold raw pointers to the host, so it must outlive the main loop.
 */
#include "hosts/window/window_host.hpp"

#include <algorithm>

#include "lib/page_assets.hpp"
#include "platform/diagnostics.hpp"
#include "hosts/window/app_menu.hpp"
#include "hosts/window/desktop_opener.hpp"
#include "hosts/window/main_thread.hpp"
#include "hosts/window/window_icon.hpp"

namespace vosterly::window {
namespace {

bool starts_with(const char* text, const char* prefix) {
    return text != nullptr && std::string_view(text).rfind(prefix, 0) == 0;
}

// One page call's reply channel. WebKit objects may only be released on the main thread, and
// the last copy of a responder may die on a worker: the reply is handed to the main thread
// whoever lets go of it.
class PendingReply {
public:
    // Takes its own references to the reply and the JS context; both are dropped only inside
    // deliver's main-thread task.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}

    // If no answer was given before the last shared copy goes, the page still receives an error
    // envelope rather than no reply at all.
    ~PendingReply() {
        if (reply_ == nullptr) return;
        deliver(reply_, context_, answer_envelope(error_answer("the call ended without an answer")));
    }

    // Sends the envelope to the page on the main thread; the first answer wins.
    void answer(const Answer& answer) {
        // Setting both pointers to null makes later answers and the destructor do nothing, and the
        // references pass into deliver.
        WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
        JSCContext* context = std::exchange(context_, nullptr);
        if (reply != nullptr) deliver(reply, context, answer_envelope(answer));
    }

private:
    // Runs on whichever thread answers; all WebKit and JSC work, including dropping the
    // constructor's references, is deferred to the main loop, and the envelope is moved into the
    // task so it outlives this call.
    static void deliver(WebKitScriptMessageReply* reply, JSCContext* context, std::string envelope) {
        post_to_main_thread([reply, context, envelope = std::move(envelope)] {
            JSCValue* text = jsc_value_new_string(context, envelope.c_str());
            webkit_script_message_reply_return_value(reply, text);
            g_object_unref(text);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    // Null once an answer has gone out; the destructor tests it to tell whether the call went
    // unanswered.
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer self);

}  // namespace

// The AppHandle given to commands; it may be called from worker threads, so it touches GTK and
// WebKit only through posted main-thread work.
class WindowHost::Handle : public AppHandle {
public:
    explicit Handle(WindowHost& host) : host_(host) {}

    std::expected<void, std::string> emit_event(const std::string& name,
                                                const std::string& payload_json) override {
        // Refuses at once when the window is closed; the posted task checks again, because the
        // window can close before the script runs.
        if (!host_.window_open_)
            return std::unexpected("the window " + host_.window_label_ + " is closed");
        // The payload becomes script text: only a JSON value may go in.
        if (!Json::accept(payload_json))
            return std::unexpected(std::string("the event payload is not JSON"));
        // The name is JSON-encoded so quotes in it cannot break the script, and the guard makes
        // the call do nothing before the page defines the function, e.g. name saved with payload
        // {"n":1} gives window.__vosterlyDeliver && window.__vosterlyDeliver("saved",{"n":1}).
        std::string script = "window.__vosterlyDeliver && window.__vosterlyDeliver(" +
                             to_compact_json(Json(name)) + "," + payload_json + ")";
        WindowHost* host = &host_;
        post_to_main_thread([host, script = std::move(script)] {
            if (host->web_view_ == nullptr) return;
            // No cancellable, callback or result is asked for, so the script's outcome is never
            // read.
            webkit_web_view_evaluate_javascript(host->web_view_, script.c_str(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        });
        return {};
    }

    // False when no loop is running, which tells the caller to end the process itself; otherwise
    // the code is stored before the quit is posted, so run returns it.
    bool request_exit(int code) override {
        if (!host_.loop_running_) return false;
        host_.exit_code_ = code;
        WindowHost* host = &host_;
        post_to_main_thread([host] {
            // The exchange lets only one of a posted quit and the window's destroy handler call
            // gtk_main_quit.
            if (host->loop_running_.exchange(false)) gtk_main_quit();
        });
        return true;
    }

    // Hands the task to the runner given at construction.
    void spawn(std::function<void()> task) override { host_.run_task_(std::move(task)); }

private:
    WindowHost& host_;
};

namespace {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer self) {
    // Returning TRUE tells WebKit the reply is taken care of and will be sent later.
    static_cast<WindowHost*>(self)->on_page_message(value, reply);
    return TRUE;
}

}  // namespace

// handle_ is declared, and so initialised, last; it binds to *this.
WindowHost::WindowHost(Shell shell, std::shared_ptr<DialogParent> dialog_parent, TaskRunner run_task)
    : shell_(std::move(shell)),
      dialog_parent_(std::move(dialog_parent)),
      run_task_(std::move(run_task)),
      handle_(std::make_unique<Handle>(*this)) {}

WindowHost::~WindowHost() = default;

AppHandle& WindowHost::app() { return *handle_; }

void WindowHost::on_page_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // Shared so every copy of the responder answers the same reply; when the last copy goes, the
    // destructor sends the fallback error if nothing was answered.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    Responder respond = [pending](Answer answer) { pending->answer(answer); };

    // The bridge posts {"cmd": NAME, "args": {...}} as JSON text.
    std::string name;
    Json args = Json::object();
    bool well_formed = false;
    // A non-string value, or JSON without a string cmd, falls through to the generic error below;
    // a parse failure answers with the parser's own reason.
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        auto parsed = parse_page_json(text);
        g_free(text);
        if (!parsed) {
            respond(error_answer("the page call is " + parsed.error()));
            return;
        }
        Json& message = *parsed;
        if (message.is_object() && message.contains("cmd") && message["cmd"].is_string()) {
            name = message["cmd"].get<std::string>();
            // A missing args keeps the empty object; a present one is taken as it is, of any JSON
            // type.
            if (message.contains("args")) args = std::move(message["args"]);
            well_formed = true;
        }
    }
    if (!well_formed) {
        respond(error_answer("a page call must be the JSON text {\"cmd\": NAME, \"args\": {...}}"));
        return;
    }
    // The label and the Handle travel with the call, so the shell knows which window called and
    // commands can reach the host.
    route_page_call(shell_, window_label_, PageCall{name, std::move(args), std::move(respond), handle_.get()});
}

// Serves only requests under page_origin that have a path; anything else finishes with a not-found
// error.
void WindowHost::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedAsset> asset;
    if (starts_with(uri, page_origin) && path != nullptr) asset = serve_page_asset(path);
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The size is read before the move empties asset->body.
    const gsize size = asset->body.size();
    // The body goes to the heap so GBytes can point at it without copying; the free function
    // deletes it when the last reference to the bytes is dropped.
    auto* body = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), size,
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    // The table's content types carry a charset parameter; WebKit wants the bare type here,
    // and the whole one goes in the header the page sees.
    const std::string mime = asset->content_type.substr(0, asset->content_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Drops the references this function created.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean WindowHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
    // Other decision types, such as responses, return FALSE so that WebKit applies its default
    // handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri ? uri : "";

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A link meant for a new window goes to the desktop's own program; the window never
        // opens a second page.
        if (auto opened = open_address(address); !opened)
            log_stderr("[WARNING] Not opening " + address + ": " + opened.error());
        // Ignored after the hand-off, whether or not the opener accepted the address; a refusal is
        // only logged.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Every page shown here may call every command, so only our own page may be shown.
    if (starts_with(address.c_str(), page_origin)) {
        webkit_policy_decision_use(decision);
    } else {
        log_stderr("[WARNING] Refused navigation to " + address);
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

std::expected<void, std::string> WindowHost::open_window() {
    const auto& windows = shell_.context.windows;
    // Only the entry labelled main is used; any other configured window is never opened here.
    auto config = std::find_if(windows.begin(), windows.end(), [](const WindowConfig& w) { return w.label == "main"; });
    if (config == windows.end()) return std::unexpected(std::string("the configuration has no window main"));
    window_label_ = config->label;

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, page_scheme, on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure and CORS-enabled let the page's own requests and secure-context features work on this
    // scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The detail restricts the signal to the handler registered under the name vosterly, which is
    // the one the page posts through.
    g_signal_connect(content, "script-message-with-reply-received::vosterly",
                     G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vosterly", nullptr);

    // Built on the default context, where the scheme is registered; the local reference to the
    // manager is dropped next, and the view holds its own.
    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_widget_set_name(window_, config->label.c_str());
    gtk_window_set_role(window, config->label.c_str());
    gtk_window_set_title(window, config->title.c_str());
    // icon_pixbuf gives null when the configuration has no usable icon, and then nothing is set.
    if (GdkPixbuf* icon = icon_pixbuf(shell_.context.icon)) {
        // The program's panels (About, messages, choosers) carry it too.
        gtk_window_set_default_icon(icon);
        gtk_window_set_icon(window, icon);
        // GTK holds its own references, so this one is dropped.
        g_object_unref(icon);
    }

    // The menu bar above the page; the configured sizes are the page's, so the window is the
    // menu bar's height taller.
    menu_bar_ = build_menu_bar(window, web_view_, shell_.context.identity);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), menu_bar_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column);
    // The minimum is set on the page view, not the window, so it leaves out the menu bar.
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), config->min_width, config->min_height);
    gtk_widget_show_all(menu_bar_);  // hidden items would not count in its height
    int menu_height = 0;
    gtk_widget_get_preferred_height(menu_bar_, nullptr, &menu_height);
    // E.g. a configured 800×600 page with a 28-pixel menu bar gives a default window of 800×628.
    gtk_window_set_default_size(window, config->width, config->height + menu_height);
    // Clears every pointer the host hands out, so the getters answer null, posted scripts skip the
    // view and later dialogs get no parent.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* host = static_cast<WindowHost*>(self);
                         host->window_open_ = false;
                         host->web_view_ = nullptr;
                         host->menu_bar_ = nullptr;
                         host->dialog_parent_->window = nullptr;
                         // Closing the window ends the program with code 0.
                         if (host->loop_running_.exchange(false)) gtk_main_quit();
                     }),
                     this);
    // From here on, dialogs attach to this window.
    dialog_parent_->window = window;
    window_open_ = true;

    webkit_web_view_load_uri(web_view_, (std::string(page_origin) + config->page).c_str());
    gtk_widget_show_all(window_);
    return {};
}

int WindowHost::run() {
    // Set before gtk_main, so that request_exit is accepted during the loop; if the window is not
    // open, no loop runs and the stored code, 0 unless an exit was requested, is returned.
    loop_running_ = true;
    if (window_open_) gtk_main();
    // Cleared afterwards, so later request_exit calls answer false and their callers end the
    // process themselves.
    loop_running_ = false;
    return exit_code_;
}

}  // namespace vosterly::window
