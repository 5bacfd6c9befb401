#include "hosts/window/panel_redraw.hpp"

namespace vosterly::window {
namespace {

void draw_again(GtkWidget*, gpointer under) {
    // By now the panel has been asked off the screen, but the request may not have reached the
    // display server yet: a page drawn before the server has taken the panel off would stay
    // under its picture. So the server is waited for first.
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(under)));
    gtk_widget_queue_draw(GTK_WIDGET(under));
}

}  // namespace

void redraw_when_closed(GtkWindow* panel, GtkWidget* under) {
    // "unmap" comes both when a panel is hidden and when one still shown is destroyed, after the
    // panel's own handler has asked the server to take it off.
    g_signal_connect_object(panel, "unmap", G_CALLBACK(draw_again), under, GConnectFlags(0));
}

}  // namespace vosterly::window
