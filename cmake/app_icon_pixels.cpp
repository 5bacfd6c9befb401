// app_icon_pixels ICON.svg OUT.cpp SIZE: draws the application icon at SIZE by SIZE pixels and
// writes them as C++ source, four bytes a pixel (red, green, blue, alpha, the alpha not
// multiplied in), rows from the top: the raw pixels the configuration gives the window.
// Run at build time, so the project keeps only the drawing.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ICON.svg OUT.cpp SIZE\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[3]);
    GError* error = nullptr;
    GdkPixbuf* drawn = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, FALSE, &error);
    if (drawn == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error->message);
        return 1;
    }
    // Whatever the file held, four channels of eight bits.
    GdkPixbuf* pixels = gdk_pixbuf_add_alpha(drawn, FALSE, 0, 0, 0);
    g_object_unref(drawn);
    if (gdk_pixbuf_get_width(pixels) != size || gdk_pixbuf_get_height(pixels) != size) {
        std::fprintf(stderr, "%s: drawn at %dx%d instead of %dx%d\n", argv[1], gdk_pixbuf_get_width(pixels),
                     gdk_pixbuf_get_height(pixels), size, size);
        return 1;
    }

    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out,
                 "// Generated from %s; do not edit.\n#include <string_view>\nnamespace vosterly {\nnamespace {\n"
                 "// Octal escapes: one never runs on into the digit after it.\nconst char app_icon_bytes[] =\n",
                 argv[1]);
    const guchar* data = gdk_pixbuf_read_pixels(pixels);
    const int stride = gdk_pixbuf_get_rowstride(pixels);
    for (int y = 0; y < size; ++y) {
        std::string line = "\"";
        for (int x = 0; x < size * 4; ++x) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%o", data[y * stride + x]);
            line += escape;
        }
        line += "\"\n";
        std::fputs(line.c_str(), out);
    }
    std::fprintf(out,
                 ";\n}\nextern const std::string_view embedded_app_icon(app_icon_bytes, %d);\n"
                 "extern const int embedded_app_icon_size = %d;\n}\n",
                 size * size * 4, size);
    g_object_unref(pixels);
    return std::fclose(out) == 0 ? 0 : 1;
}
