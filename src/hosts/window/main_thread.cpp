/*
 * Runs work on the main loop by boxing it on the heap and handing it to a one-shot idle source.
 */
#include "hosts/window/main_thread.hpp"

#include <glib.h>

namespace vosterly::window {

void post_to_main_thread(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source makes GLib call the destroy function, which frees the box.
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vosterly::window
