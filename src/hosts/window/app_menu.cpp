#include "hosts/window/app_menu.hpp"

#include <string>
#include <vector>

#include "hosts/window/panel_redraw.hpp"

namespace vosterly::window {
namespace {

// A shortcut an Edit item shows, and the item it stands for.
struct ShownShortcut {
    guint key;
    GdkModifierType modifiers;
    GtkMenuItem* item;
};

// What the items act on; it belongs to the menu bar and goes with it.
struct MenuTarget {
    GtkWindow* window;
    WebKitWebView* web_view;
    std::string product_name;
    std::string version;
    std::vector<ShownShortcut> shown_shortcuts;
};

constexpr int kAboutLogoSize = 128;

// The About panel GTK keeps for the window draws the page again when it closes, from the first
// time it is shown.
void redraw_when_about_closes(const MenuTarget* target) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        auto* panel = static_cast<GtkWindow*>(w->data);
        if (!GTK_IS_ABOUT_DIALOG(panel) || gtk_window_get_transient_for(panel) != target->window) continue;
        if (g_object_get_data(G_OBJECT(panel), "vosterly-redraws") != nullptr) continue;
        g_object_set_data(G_OBJECT(panel), "vosterly-redraws", GINT_TO_POINTER(1));
        redraw_when_closed(panel, GTK_WIDGET(target->web_view));
    }
    g_list_free(windows);
}

void on_about(GtkMenuItem*, gpointer data) {
    const auto* target = static_cast<const MenuTarget*>(data);
    // The window's icon, at the size an About panel shows a logo.
    GdkPixbuf* logo = nullptr;
    if (GdkPixbuf* icon = gtk_window_get_icon(target->window))
        logo = gdk_pixbuf_scale_simple(icon, kAboutLogoSize, kAboutLogoSize, GDK_INTERP_BILINEAR);
    // One panel per window, shown again when asked for again.
    gtk_show_about_dialog(target->window, "program-name", target->product_name.c_str(), "version",
                          target->version.c_str(), "logo", logo, nullptr);
    if (logo != nullptr) g_object_unref(logo);
    redraw_when_about_closes(target);
}

void on_quit(GtkMenuItem*, gpointer data) { gtk_window_close(static_cast<const MenuTarget*>(data)->window); }

void on_editing_command(GtkMenuItem* item, gpointer data) {
    const auto* command = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vosterly-editing-command"));
    webkit_web_view_execute_editing_command(static_cast<const MenuTarget*>(data)->web_view, command);
}

// A key press that neither the page nor the web view took: a shortcut an Edit item shows acts
// as that item. The web view gives such a press back to the window once its page has seen it,
// and this runs after the window's own handling, so the page and the web view's own bindings
// (Ctrl+X, Ctrl+V, Ctrl+A) answer first; the web view binds no undo key, so without this Ctrl+Z
// and Shift+Ctrl+Z did nothing though the menu shows them.
gboolean on_key_left_over(GtkWidget*, GdkEventKey* event, gpointer bar) {
    const auto* target = static_cast<const MenuTarget*>(g_object_get_data(G_OBJECT(bar), "vosterly-menu-target"));
    const guint key = gdk_keyval_to_lower(event->keyval);
    const auto modifiers = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    for (const ShownShortcut& shortcut : target->shown_shortcuts) {
        if (shortcut.key != key || shortcut.modifiers != modifiers) continue;
        if (!gtk_widget_is_sensitive(GTK_WIDGET(shortcut.item))) return GDK_EVENT_PROPAGATE;
        gtk_menu_item_activate(shortcut.item);
        return GDK_EVENT_STOP;
    }
    return GDK_EVENT_PROPAGATE;
}

// An item whose label shows `key` with `modifiers` without binding them.
GtkWidget* item_showing_shortcut(const char* label, guint key, GdkModifierType modifiers) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, modifiers);
    return item;
}

GtkWidget* add_menu(GtkWidget* bar, WebKitWebView* web_view, const char* title) {
    GtkWidget* title_item = gtk_menu_item_new_with_label(title);
    GtkWidget* menu = gtk_menu_new();
    // Without a compositing manager the place a closed menu covered is the window's to paint
    // again, and the web view, drawing through its own compositor, leaves it as it was until
    // the page next changes: it is asked to draw again.
    g_signal_connect_object(menu, "hide", G_CALLBACK(gtk_widget_queue_draw), web_view, G_CONNECT_SWAPPED);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title_item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), title_item);
    return menu;
}

}  // namespace

GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* web_view, const AppIdentity& identity) {
    GtkWidget* bar = gtk_menu_bar_new();
    auto* target = new MenuTarget{window, web_view, identity.product_name, identity.version, {}};
    g_object_set_data_full(G_OBJECT(bar), "vosterly-menu-target", target,
                           [](gpointer data) { delete static_cast<MenuTarget*>(data); });

    GtkWidget* app_menu = add_menu(bar, web_view, identity.product_name.c_str());
    GtkWidget* about = gtk_menu_item_new_with_label(("About " + identity.product_name).c_str());
    g_signal_connect(about, "activate", G_CALLBACK(on_about), target);
    gtk_menu_shell_append(GTK_MENU_SHELL(app_menu), about);
    gtk_menu_shell_append(GTK_MENU_SHELL(app_menu), gtk_separator_menu_item_new());
    GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
    GtkAccelGroup* shortcuts = gtk_accel_group_new();
    gtk_window_add_accel_group(window, shortcuts);
    gtk_widget_add_accelerator(quit, "activate", shortcuts, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    g_object_unref(shortcuts);
    g_signal_connect(quit, "activate", G_CALLBACK(on_quit), target);
    gtk_menu_shell_append(GTK_MENU_SHELL(app_menu), quit);

    struct EditItem {
        const char* label;
        const char* command;
        guint key;
        GdkModifierType modifiers;
    };
    const auto control = GDK_CONTROL_MASK;
    const auto shift_control = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const EditItem edit_items[] = {
        {"Undo", WEBKIT_EDITING_COMMAND_UNDO, GDK_KEY_z, control},
        {"Redo", WEBKIT_EDITING_COMMAND_REDO, GDK_KEY_z, shift_control},
        {nullptr, nullptr, 0, control},
        {"Cut", WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x, control},
        {"Copy", WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c, control},
        {"Paste", WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v, control},
        {nullptr, nullptr, 0, control},
        {"Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a, control},
    };
    GtkWidget* edit_menu = add_menu(bar, web_view, "Edit");
    for (const EditItem& entry : edit_items) {
        if (entry.label == nullptr) {
            gtk_menu_shell_append(GTK_MENU_SHELL(edit_menu), gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* item = item_showing_shortcut(entry.label, entry.key, entry.modifiers);
        g_object_set_data(G_OBJECT(item), "vosterly-editing-command", const_cast<char*>(entry.command));
        g_signal_connect(item, "activate", G_CALLBACK(on_editing_command), target);
        gtk_menu_shell_append(GTK_MENU_SHELL(edit_menu), item);
        target->shown_shortcuts.push_back({entry.key, entry.modifiers, GTK_MENU_ITEM(item)});
    }
    // The items belong to the bar: the handler goes when the bar does.
    g_signal_connect_object(window, "key-press-event", G_CALLBACK(on_key_left_over), bar, G_CONNECT_AFTER);

    // F10 would open the menu bar before the page saw the key.
    g_object_set(gtk_widget_get_settings(GTK_WIDGET(window)), "gtk-menu-bar-accel", "", nullptr);
    return bar;
}

}  // namespace vosterly::window
