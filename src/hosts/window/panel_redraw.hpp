#pragma once
// Without a compositing manager the place a closed panel (a message, a question, About) covered
// is the window's to paint again, and the web view, drawing through its own compositor, leaves
// it as it was until the page next changes, as it does where a closed menu was.
#include <gtk/gtk.h>

namespace vosterly::window {

// Asks `under` to draw again whenever `panel` leaves the screen (closed, hidden or destroyed
// while shown), for as long as both exist.
void redraw_when_closed(GtkWindow* panel, GtkWidget* under);

}  // namespace vosterly::window
