#pragma once
// The message-dialog extension in GTK: message, ask and confirm panels and the open and save
// choosers. Calls arrive on the main thread; a panel's answer comes when the user closes it,
// so nothing here blocks the main loop.
#include <memory>

#include <gtk/gtk.h>

#include "app_shell/shell.hpp"

namespace vosterly::window {

// The window the panels belong to; filled in once the window exists (the extension is
// registered before the window is built).
struct DialogParent {
    GtkWindow* window = nullptr;
};

ExtensionHandler gtk_dialog_extension(std::shared_ptr<DialogParent> parent);

}  // namespace vosterly::window
