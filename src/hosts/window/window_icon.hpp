#pragma once
// The configuration's window icon as GTK takes it.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "lib/app_context.hpp"

namespace vosterly::window {

// A new reference to an image over the icon's pixels (compiled into the program, so never
// copied or freed), or null when the configuration has no icon.
GdkPixbuf* icon_pixbuf(const AppIcon& icon);

}  // namespace vosterly::window
