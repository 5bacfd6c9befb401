#pragma once
// The window's menu bar, as a GTK user expects of an application window: the application menu
// named after the product, with About and Quit, and the Edit menu, whose items act on the page
// through the web view's own editing commands.
//
// The page keeps its keyboard: only Quit has a shortcut of its own (Ctrl+Q). The Edit items
// show the usual shortcuts, but those keys are never taken from the web view, which (or the
// page's own handler) answers them first; a press of one that both leave unanswered acts as
// its item (the web view binds no undo key). The menus have no Alt mnemonics, and F10 does not
// open the menu bar, so those keys reach the page as well.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_shell/app_context.hpp"

namespace vosterly::window {

// The menu bar for `window`, whose page `web_view` shows. Quit closes the window as its close
// button does. Adds Ctrl+Q to the window and turns off F10 for the menu bar.
GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* web_view, const AppIdentity& identity);

}  // namespace vosterly::window
