#include "hosts/window/start_refusal_panel.hpp"

#include <gtk/gtk.h>

namespace vosterly::window {

void show_start_refusal_panel(const std::string& headline, const std::string& detail) {
    // The texts go in as "%s" arguments: a folder name holding "%" must not be read as a format.
    GtkWidget* panel = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                              headline.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(panel), "%s", detail.c_str());
    gtk_window_set_title(GTK_WINDOW(panel), "Vosterly");
    gtk_window_set_position(GTK_WINDOW(panel), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(panel));
    gtk_widget_destroy(panel);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace vosterly::window
