/*
 * Wraps the configuration's RGBA icon bytes in a pixbuf without copying them, after checking their
 * size.
 */
#include "hosts/window/window_icon.hpp"

namespace vosterly::window {

GdkPixbuf* icon_pixbuf(const AppIcon& icon) {
    // The buffer must hold exactly width × height × 4 bytes; a 16×16 icon needs 1024.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
        return nullptr;
    return gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                    icon.width, icon.height, icon.width * 4, nullptr, nullptr);
}

}  // namespace vosterly::window
