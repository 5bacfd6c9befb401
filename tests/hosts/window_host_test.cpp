// The desktop window in-process, under an X server of its own: the embedded page loads from
// the vosterly scheme, its calls come back through the message handler (synchronous ones on
// the main thread, asynchronous ones from a worker), events reach it, extension calls are
// checked, and it cannot navigate away from its own page.
#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "helpers/child_process.hpp"
#include "helpers/extension_call_cases.hpp"
#include "helpers/x_server.hpp"
#include "app_shell/shell.hpp"
#include "hosts/window/desktop_opener.hpp"
#include "hosts/window/gtk_dialogs.hpp"
#include "hosts/window/window_host.hpp"
#include "support/fake_tools.hpp"
#include "support/temp_home.hpp"

// From <gdk/gdkx.h>, whose X11 headers define macros (None, Bool) that break gtest's: the X
// window of a GDK window, an X11 Window (unsigned long).
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace vosterly::window {
namespace {

using namespace std::chrono_literals;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The item labelled `label` in the menu bar or any menu under it.
GtkMenuItem* menu_item(GtkMenuShell* shell, const std::string& label) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    GtkMenuItem* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
        if (!GTK_IS_MENU_ITEM(child->data)) continue;
        GtkMenuItem* item = GTK_MENU_ITEM(child->data);
        const char* text = gtk_menu_item_get_label(item);
        if (text != nullptr && label == text) {
            found = item;
        } else if (GtkWidget* submenu = gtk_menu_item_get_submenu(item)) {
            found = menu_item(GTK_MENU_SHELL(submenu), label);
        }
    }
    g_list_free(children);
    return found;
}

// The labels of a menu's items, separators as "-", with the shortcut each shows.
std::string menu_listing(GtkMenuShell* shell) {
    std::string listing;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* child = children; child != nullptr; child = child->next) {
        if (!listing.empty()) listing += ", ";
        if (GTK_IS_SEPARATOR_MENU_ITEM(child->data)) {
            listing += "-";
            continue;
        }
        GtkMenuItem* item = GTK_MENU_ITEM(child->data);
        listing += gtk_menu_item_get_label(item);
        // A shortcut the label only shows, or one bound in the window's shortcuts.
        GtkAccelLabel* label = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item)));
        guint key = 0;
        GdkModifierType modifiers{};
        gtk_accel_label_get_accel(label, &key, &modifiers);
        GClosure* bound = nullptr;
        g_object_get(label, "accel-closure", &bound, nullptr);
        if (key == 0 && bound != nullptr) {
            GtkAccelKey* found = gtk_accel_group_find(
                gtk_accel_group_from_accel_closure(bound),
                [](GtkAccelKey*, GClosure* closure, gpointer wanted) -> gboolean { return closure == wanted; }, bound);
            if (found != nullptr) {
                key = found->accel_key;
                modifiers = found->accel_mods;
            }
        }
        if (bound != nullptr) g_closure_unref(bound);
        if (key != 0) {
            gchar* shown = gtk_accelerator_get_label(key, modifiers);
            listing += std::string(" [") + shown + "]";
            g_free(shown);
        }
    }
    g_list_free(children);
    return listing;
}

// Every label's text in a widget and the widgets inside it, one a line.
void collect_label_texts(GtkWidget* widget, std::string& out) {
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) out += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer texts) {
            collect_label_texts(child, *static_cast<std::string*>(texts));
        }, &out);
}

GtkAboutDialog* shown_about_dialog() {
    GtkAboutDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next)
        if (GTK_IS_ABOUT_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = GTK_ABOUT_DIALOG(w->data);
    g_list_free(windows);
    return found;
}

// A key pressed and let go on `window`, as the display would deliver it.
void press_key(GtkWindow* window, guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gdk_window_get_display(target);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = modifiers;
        event->key.keyval = keyval;
        event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

class WindowHostTest : public testing::Test {
protected:
    void SetUp() override {
        if (!test::XServer::available()) GTEST_SKIP() << "Xvfb is not installed: the window tests need it";
        x_server = std::make_unique<test::XServer>();
        ASSERT_TRUE(x_server->display().has_value()) << "Xvfb did not start";
        setenv("DISPLAY", x_server->display()->c_str(), 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        main_thread = pthread_self();

        auto parent = std::make_shared<DialogParent>();
        ShellBuilder builder;
        builder.extension("dialog", gtk_dialog_extension(parent))
            .extension("shell", desktop_open_extension())
            .extension("event", event_extension())
            .command_handler([this](PageCall call) { return run_test_command(std::move(call)); });
        host = std::make_unique<WindowHost>(std::move(builder).build(build_app_context()), parent,
                                            [](std::function<void()> task) { std::thread(std::move(task)).detach(); });
        auto opened = host->open_window();
        ASSERT_TRUE(opened.has_value()) << opened.error();
    }

    // The page's start-up: "scan_plugins" answers one plug-in and "get_tags" one tag, both on the
    // thread that delivers them. "refresh_plugins" is held until the test answers it, and
    // "later" answers from a worker. Anything else is not found.
    bool run_test_command(PageCall call) {
        if (call.name == "scan_plugins") {
            scan_on_main_thread = pthread_equal(pthread_self(), main_thread);
            call.respond(ok_answer(scan_result()));
            return true;
        }
        if (call.name == "get_tags") {
            ++get_tags_calls;
            call.respond(ok_answer(Json{{"tags", Json::array({Json{{"id", "t1"}, {"name", "Synth"}, {"color", "#ff0000"}}})},
                                        {"plugin_tags", Json::object()}}));
            return true;
        }
        if (call.name == "refresh_plugins") {
            held_refresh = call.respond;
            return true;
        }
        if (call.name == "later") {
            call.app->spawn([respond = call.respond] {
                std::this_thread::sleep_for(100ms);
                respond(ok_answer("from a worker"));
            });
            return true;
        }
        return false;
    }

    static Json scan_result() {
        Json plugin = {{"id", "0123456789abcdef"}, {"name", "Window Synth"}, {"manufacturer", "Acme"}, {"version", "1.0"},
                       {"format", "VST3"}, {"path", "/p/Window Synth.vst3"}, {"enabled", true}, {"tags", Json::array()}};
        return Json{{"plugins", Json::array({plugin})}, {"locations", Json::array()}, {"errors", Json::array()},
                    {"api_available", true}};
    }

    // The start-up has finished once the list shows its one plug-in.
    std::string wait_for_start() { return wait_for_text("[data-testid=plugin-name]"); }

    // Runs `body` as an async function in the page; its value as text.
    std::string page(const std::string& body) {
        struct Outcome {
            bool done = false;
            std::string text;
        };
        auto* outcome = new Outcome;  // left behind if the page never answers: the callback may still come
        webkit_web_view_call_async_javascript_function(
            host->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                auto* o = static_cast<Outcome*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
                if (value) {
                    gchar* text = jsc_value_to_string(value);
                    o->text = text;
                    g_free(text);
                    g_object_unref(value);
                } else {
                    o->text = std::string("script failed: ") + error->message;
                    g_error_free(error);
                }
                o->done = true;
            },
            outcome);
        if (!pump_until([&] { return outcome->done; }, 60s)) return "no answer from the page";
        std::string text = outcome->text;
        delete outcome;
        return text;
    }

    std::string wait_for_text(const std::string& selector, std::chrono::milliseconds timeout = 30s) {
        std::string text;
        pump_until([&] {
            text = page("return document.querySelector('" + selector + "')?.textContent ?? ''");
            return !text.empty();
        }, timeout);
        return text;
    }

    std::string post_message(const std::string& message_expression) {
        return page("return await window.webkit.messageHandlers.vosterly.postMessage(" + message_expression + ")");
    }

    test::TempHome home;
    std::unique_ptr<test::XServer> x_server;
    std::unique_ptr<WindowHost> host;
    pthread_t main_thread{};
    std::atomic<int> get_tags_calls{0};
    std::atomic<bool> scan_on_main_thread{false};
    Responder held_refresh;
};

TEST_F(WindowHostTest, ThePageLoadsAndItsFirstCallIsAnsweredOnTheMainThread) {
    EXPECT_EQ(wait_for_start(), "Window Synth");
    EXPECT_TRUE(scan_on_main_thread);
    EXPECT_EQ(get_tags_calls, 1);
    EXPECT_EQ(page("return location.href"), "vosterly://app/index.html");
    // The splash leaves the document once the start-up has finished.
    EXPECT_TRUE(pump_until([&] { return page("return String(document.getElementById('vy-splash') === null)") == "true"; }, 60s));
}

TEST_F(WindowHostTest, CallsAnswerWithTheEnvelope) {
    ASSERT_EQ(wait_for_start(), "Window Synth");
    EXPECT_EQ(post_message("JSON.stringify({cmd: 'later', args: {}})"), "{\"ok\":\"from a worker\"}");
    EXPECT_EQ(post_message("JSON.stringify({cmd: 'get-tags', args: {}})"), "{\"err\":\"Command get-tags not found\"}");
    // Not the bridge's form: a clear error, nothing runs.
    const int before = get_tags_calls;
    EXPECT_EQ(post_message("42").rfind("{\"err\":", 0), 0u);
    EXPECT_EQ(post_message("'{\"cmd\": 5}'").rfind("{\"err\":", 0), 0u);
    EXPECT_EQ(get_tags_calls, before);
}

// The event extension copies and writes its payload, which recurses once per level: a call nested
// without end is refused before any plug-in or command sees it.
TEST_F(WindowHostTest, ACallNestedTooDeepIsRefused) {
    ASSERT_EQ(wait_for_start(), "Window Synth");
    EXPECT_EQ(post_message("'{\"cmd\":\"event.emit\",\"args\":{\"event\":\"x\",\"payload\":' + "
                           "'['.repeat(200000) + ']'.repeat(200000) + '}}'"),
              "{\"err\":\"the page call is nested deeper than 512 levels of arrays and objects\"}");
    // The page goes on working.
    EXPECT_EQ(post_message("JSON.stringify({cmd: 'later', args: {}})"), "{\"ok\":\"from a worker\"}");
}

TEST_F(WindowHostTest, ExtensionCallsAreCheckedAgainstThePermissions) {
    test::FakeTools tools;
    const auto record = home.path() / "opened.txt";
    tools.add("xdg-open", "printf '%s\\n' \"$@\" >> '" + record.string() + "'");
    ASSERT_EQ(wait_for_start(), "Window Synth");

    for (const test::ExtensionCallCase& call : test::extension_call_cases()) {
        SCOPED_TRACE(call.command + " " + call.arguments);
        const std::string message = to_compact_json(Json{{"cmd", call.command}, {"args", Json::parse(call.arguments)}});
        const std::string answer = post_message(to_compact_json(Json(message)));
        EXPECT_TRUE(test::answers_as_expected(call, answer)) << answer;
    }

    std::string expected;
    for (const std::string& address : test::addresses_opened_by_extension_calls()) expected += address + "\n";
    auto opened = [&] {
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_TRUE(pump_until([&] { return opened().size() >= expected.size(); }, 60s));
    EXPECT_EQ(opened(), expected);
}

TEST_F(WindowHostTest, LinksForANewWindowGoToTheDesktopAndNavigationAwayIsRefused) {
    test::FakeTools tools;
    const auto record = home.path() / "opened.txt";
    tools.add("xdg-open", "printf '%s\\n' \"$@\" >> '" + record.string() + "'");
    ASSERT_EQ(wait_for_start(), "Window Synth");

    // The two the window refuses come first: once the link after them has reached the desktop,
    // the window has decided about them too, and anything they opened would stand before it.
    page("window.open('file:///etc/passwd'); return ''");
    page("location.href = 'https://example.com/elsewhere'; return ''");
    page("const a = document.createElement('a'); a.href = 'https://example.com/shop'; a.target = '_blank';"
         "document.body.appendChild(a); a.click(); return ''");
    auto opened = [&] {
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_TRUE(pump_until([&] { return opened().ends_with("\n"); }, 60s));

    EXPECT_EQ(page("return location.href"), "vosterly://app/index.html");
    EXPECT_EQ(opened(), "https://example.com/shop\n");
}

TEST_F(WindowHostTest, OnlyThePagesOwnFilesAreServed) {
    ASSERT_EQ(wait_for_start(), "Window Synth");
    EXPECT_EQ(page("return await fetch('/vite.svg').then(r => r.status + ' ' + r.headers.get('content-type'), () => 'failed')"),
              "200 image/svg+xml");
    EXPECT_EQ(page("return await fetch('/index.html').then(r => r.headers.get('content-type'), () => 'failed')"),
              "text/html; charset=utf-8");
    EXPECT_EQ(page("return await fetch('/no-such-file.js').then(r => 'status ' + r.status, () => 'failed')"), "failed");
}

// A refresh holds the page under its overlay until the back end answers; the progress sent
// meanwhile, from another thread, is what the overlay shows.
TEST_F(WindowHostTest, EventsFromAnyThreadReachThePage) {
    ASSERT_EQ(wait_for_start(), "Window Synth");
    page("[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Refresh Plugins')).click(); return ''");
    ASSERT_TRUE(pump_until([&] { return static_cast<bool>(held_refresh); }, 60s));
    ASSERT_FALSE(wait_for_text("[data-testid=rescan-overlay]", 60s).empty());
    std::thread worker([&] {
        auto sent = host->app().emit_event("scan-progress", "{\"progress\":50,\"step\":\"Scanning\"}");
        EXPECT_TRUE(sent.has_value());
    });
    worker.join();
    std::string overlay;
    pump_until([&] {
        overlay = wait_for_text("[data-testid=rescan-overlay]", 1s);
        return overlay.find("50% Complete") != std::string::npos;
    }, 60s);
    EXPECT_NE(overlay.find("50% CompleteScanning"), std::string::npos) << overlay;
    // Only JSON goes into the page's script.
    EXPECT_FALSE(host->app().emit_event("scan-progress", "1); alert(1").has_value());
    held_refresh(ok_answer(scan_result()));
    EXPECT_TRUE(pump_until([&] { return page("return String(document.querySelector('[data-testid=rescan-overlay]') === null)") == "true"; }, 60s));
}

// The configured sizes are the page's: the menu bar sits on top of them.
TEST_F(WindowHostTest, ThePageIsMainAt1200By800AndNoSmallerThan900By600UnderTheMenuBar) {
    GtkWindow* window = host->gtk_window();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(gtk_window_get_title(window), "Vosterly");
    EXPECT_STREQ(gtk_window_get_role(window), "main");
    GtkWidget* view = GTK_WIDGET(host->web_view());
    GtkWidget* bar = GTK_WIDGET(host->menu_bar());
    auto settled_at = [&](int page_width, int page_height) {
        return pump_until([&] {
            return gtk_widget_get_allocated_width(view) == page_width &&
                   gtk_widget_get_allocated_height(view) == page_height;
        }, 60s);
    };
    EXPECT_TRUE(settled_at(1200, 800)) << gtk_widget_get_allocated_width(view) << "x"
                                       << gtk_widget_get_allocated_height(view);
    const int menu_height = gtk_widget_get_allocated_height(bar);
    EXPECT_GT(menu_height, 10);
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 800 + menu_height);

    gtk_window_resize(window, 100, 100);
    EXPECT_TRUE(settled_at(900, 600)) << gtk_widget_get_allocated_width(view) << "x"
                                      << gtk_widget_get_allocated_height(view);
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 900);
    EXPECT_EQ(height, 600 + menu_height);
}

// The icon drawn for the program: a rounded square in the blue-to-violet gradient with the
// white bar, loop and dot; the panels share it.
TEST_F(WindowHostTest, TheWindowCarriesTheApplicationIcon) {
    GtkWindow* window = host->gtk_window();
    GdkPixbuf* icon = gtk_window_get_icon(window);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(icon), 512);
    ASSERT_EQ(gdk_pixbuf_get_height(icon), 512);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
    auto pixel = [&](int x, int y) {
        const guchar* p = gdk_pixbuf_read_pixels(icon) + y * gdk_pixbuf_get_rowstride(icon) + x * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    auto near = [](std::array<int, 4> a, std::array<int, 4> b) {
        for (int i = 0; i < 4; ++i)
            if (std::abs(a[i] - b[i]) > 4) return false;
        return true;
    };
    EXPECT_EQ(pixel(0, 0)[3], 0);      // outside the rounded corner
    EXPECT_EQ(pixel(511, 511)[3], 0);
    EXPECT_TRUE(near(pixel(40, 40), {65, 127, 246, 255}));     // the gradient's blue end
    EXPECT_TRUE(near(pixel(470, 470), {133, 95, 246, 255}));   // its violet end
    EXPECT_TRUE(near(pixel(256, 256), {99, 111, 246, 255}));   // inside the loop, half way
    EXPECT_TRUE(near(pixel(154, 256), {255, 255, 255, 255}));  // the bar
    EXPECT_TRUE(near(pixel(358, 256), {255, 255, 255, 255}));  // the dot

    GList* defaults = gtk_window_get_default_icon_list();
    EXPECT_EQ(g_list_length(defaults), 1u);
    g_list_free(defaults);
}

TEST_F(WindowHostTest, TheMenuBarHasTheApplicationMenuAndTheEditMenu) {
    GtkMenuShell* bar = host->menu_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(menu_listing(bar), "Vosterly, Edit");
    auto submenu = [&](const char* title) { return GTK_MENU_SHELL(gtk_menu_item_get_submenu(menu_item(bar, title))); };
    EXPECT_EQ(menu_listing(submenu("Vosterly")), "About Vosterly, -, Quit [Ctrl+Q]");
    EXPECT_EQ(menu_listing(submenu("Edit")),
              "Undo [Ctrl+Z], Redo [Shift+Ctrl+Z], -, Cut [Ctrl+X], Copy [Ctrl+C], Paste [Ctrl+V], -, Select All [Ctrl+A]");
}

TEST_F(WindowHostTest, AboutShowsTheProductNameAndVersionWithTheIcon) {
    ASSERT_EQ(wait_for_start(), "Window Synth");
    gtk_menu_item_activate(menu_item(host->menu_bar(), "About Vosterly"));
    GtkAboutDialog* about = nullptr;
    ASSERT_TRUE(pump_until([&] { return (about = shown_about_dialog()) != nullptr; }, 60s));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), host->gtk_window());
    std::string texts = "\n";
    collect_label_texts(GTK_WIDGET(about), texts);
    EXPECT_NE(texts.find("\nVosterly\n"), std::string::npos) << texts;
    EXPECT_NE(texts.find("\n2.3.1\n"), std::string::npos) << texts;
    GdkPixbuf* logo = gtk_about_dialog_get_logo(about);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(logo), 128);

    // Closed and asked for again: the one panel again.
    gtk_dialog_response(GTK_DIALOG(about), GTK_RESPONSE_CLOSE);
    EXPECT_TRUE(pump_until([&] { return shown_about_dialog() == nullptr; }, 60s));
    gtk_menu_item_activate(menu_item(host->menu_bar(), "About Vosterly"));
    EXPECT_TRUE(pump_until([&] { return shown_about_dialog() == about; }, 60s));
}

TEST_F(WindowHostTest, QuitEndsTheLoopWithZeroAsClosingTheWindowDoes) {
    ASSERT_EQ(wait_for_start(), "Window Synth");
    g_idle_add([](gpointer item) -> gboolean {
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
        return G_SOURCE_REMOVE;
    }, menu_item(host->menu_bar(), "Quit"));
    EXPECT_EQ(host->run(), 0);
    EXPECT_EQ(host->gtk_window(), nullptr);
}

// The Edit items act on the page's focused text field through the web view's editing commands.
TEST_F(WindowHostTest, TheEditItemsActOnThePagesTextField) {
    ASSERT_EQ(wait_for_start(), "Window Synth");
    page("const field = document.createElement('input'); field.id = 'edit-me'; document.body.appendChild(field);"
         "field.focus(); document.execCommand('insertText', false, 'hello'); return ''");
    auto field = [&] { return page("return document.getElementById('edit-me').value"); };
    auto choose = [&](const char* label, const std::string& then) {
        gtk_menu_item_activate(menu_item(host->menu_bar(), label));
        return pump_until([&] { return field() == then; }, 60s);
    };
    ASSERT_EQ(field(), "hello");
    ASSERT_TRUE(choose("Select All", "hello"));
    EXPECT_EQ(page("const f = document.getElementById('edit-me'); return f.selectionStart + '-' + f.selectionEnd"), "0-5");
    EXPECT_TRUE(choose("Cut", "")) << field();
    EXPECT_TRUE(choose("Paste", "hello")) << field();
    EXPECT_TRUE(choose("Undo", "")) << field();
    EXPECT_TRUE(choose("Redo", "hello")) << field();
    ASSERT_TRUE(choose("Select All", "hello"));
    ASSERT_TRUE(choose("Copy", "hello"));
    page("document.getElementById('edit-me').setSelectionRange(5, 5); return ''");
    EXPECT_TRUE(choose("Paste", "hellohello")) << field();
}

// Only Ctrl+Q belongs to the menu: the keys the Edit items show, Alt with a menu's first
// letter and F10 all reach the page's own key handler.
TEST_F(WindowHostTest, ThePageKeepsItsKeysAndCtrlQQuits) {
    ASSERT_EQ(wait_for_start(), "Window Synth");
    GtkWindow* window = host->gtk_window();
    page("window.seenKeys = []; document.addEventListener('keydown', (e) => {"
         " window.seenKeys.push((e.ctrlKey ? 'Ctrl+' : '') + (e.shiftKey ? 'Shift+' : '') + (e.altKey ? 'Alt+' : '') + e.key);"
         " e.preventDefault(); }, true); return ''");
    const auto control = GDK_CONTROL_MASK;
    const struct {
        guint key;
        GdkModifierType modifiers;
    } keys[] = {
        {GDK_KEY_a, control}, {GDK_KEY_z, control}, {GDK_KEY_Z, GdkModifierType(control | GDK_SHIFT_MASK)},
        {GDK_KEY_x, control}, {GDK_KEY_c, control}, {GDK_KEY_v, control},
        {GDK_KEY_e, GDK_MOD1_MASK}, {GDK_KEY_v, GDK_MOD1_MASK}, {GDK_KEY_F10, GdkModifierType(0)},
    };
    for (const auto& key : keys) press_key(window, key.key, key.modifiers);
    const std::string expected = "Ctrl+a Ctrl+z Ctrl+Shift+Z Ctrl+x Ctrl+c Ctrl+v Alt+e Alt+v F10";
    std::string seen;
    pump_until([&] { return (seen = page("return window.seenKeys.join(' ')")) == expected; }, 60s);
    EXPECT_EQ(seen, expected);
    EXPECT_NE(host->gtk_window(), nullptr);

    g_idle_add([](gpointer w) -> gboolean {
        press_key(GTK_WINDOW(w), GDK_KEY_q, GDK_CONTROL_MASK);
        return G_SOURCE_REMOVE;
    }, window);
    EXPECT_EQ(host->run(), 0);
}

// The shortcuts the Edit menu shows work as keys typed on the display, as the items do: Ctrl+Z
// and Shift+Ctrl+Z in the page's search field, which the web view has no binding of its own
// for, and Ctrl+A and Ctrl+X, which it has.
TEST_F(WindowHostTest, TheEditShortcutsTheMenuShowsWorkAsKeysInATextField) {
    ASSERT_TRUE(test::program_on_path("xdotool")) << "xdotool is missing";
    ASSERT_EQ(wait_for_start(), "Window Synth");
    GtkWindow* window = host->gtk_window();
    const std::string display = *x_server->display();
    // Without a window manager the window gets the keyboard by being given the input focus.
    const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
    test::output_of("xdotool", {"windowfocus", xid}, {{"DISPLAY", display}});
    ASSERT_TRUE(pump_until([&] { return gtk_window_has_toplevel_focus(window); }, 60s)) << "the window never got the keyboard";
    gtk_widget_grab_focus(GTK_WIDGET(host->web_view()));
    page("document.querySelector('input[type=search]').focus(); return ''");
    auto field = [&] { return page("return document.querySelector('input[type=search]').value"); };
    auto keys = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = arguments;
        command.insert(command.begin() + 1, {"--clearmodifiers", "--delay", "30"});
        test::output_of("xdotool", command, {{"DISPLAY", display}});
    };

    keys({"type", "delay"});
    ASSERT_TRUE(pump_until([&] { return field() == "delay"; }, 60s)) << field();
    keys({"key", "ctrl+z"});
    EXPECT_TRUE(pump_until([&] { return field().empty(); }, 60s)) << "Ctrl+Z left " << field();
    keys({"key", "shift+ctrl+z"});
    EXPECT_TRUE(pump_until([&] { return field() == "delay"; }, 60s)) << "Shift+Ctrl+Z left " << field();
    // The list follows the field as it does a typed search: no plug-in's name holds "delay".
    EXPECT_EQ(page("return String(document.querySelectorAll('[data-testid=plugin-row]').length)"), "0");
    keys({"key", "ctrl+a", "ctrl+x"});
    EXPECT_TRUE(pump_until([&] { return field().empty(); }, 60s)) << "Ctrl+A, Ctrl+X left " << field();
    EXPECT_NE(host->gtk_window(), nullptr);
}

TEST_F(WindowHostTest, AnExitRequestEndsTheLoopWithItsCode) {
    std::thread asker([&] {
        std::this_thread::sleep_for(200ms);
        while (!host->app().request_exit(5)) std::this_thread::sleep_for(10ms);
    });
    EXPECT_EQ(host->run(), 5);
    asker.join();
    // The loop has ended: a request can no longer be delivered.
    EXPECT_FALSE(host->app().request_exit(0));
}

TEST_F(WindowHostTest, ClosingTheWindowEndsTheLoopWithZero) {
    std::thread closer([&] {
        std::this_thread::sleep_for(200ms);
        g_idle_add([](gpointer window) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(window));
            return G_SOURCE_REMOVE;
        }, host->gtk_window());
    });
    EXPECT_EQ(host->run(), 0);
    closer.join();
    auto sent = host->app().emit_event("scan-progress", "{}");
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), "the window main is closed");
}

}  // namespace
}  // namespace vosterly::window
