// The Linux stand-in for macOS's `open -R PATH`: shows PATH in the desktop's file manager.
// It asks the file manager over D-Bus to show the item itself (org.freedesktop.FileManager1,
// which most file managers offer) and, where no file manager answers that call, opens the
// item's folder with the desktop's opener (xdg-open).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/process.hpp"

namespace {

// "file://" and the absolute path with every byte outside the unreserved set and "/"
// percent-encoded (a comma too, which dbus-send would take for an array separator).
std::string file_uri(const std::string& absolute) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : absolute) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

std::string absolute_path(const std::string& path) {
    if (path.starts_with("/")) return path;
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return path;
    return std::string(buffer) + "/" + path;
}

std::string parent_folder(const std::string& absolute) {
    std::string path = absolute;
    while (path.size() > 1 && path.ends_with("/")) path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "-R") != 0) {
        std::fputs("usage: vosterly-reveal -R PATH\n", stderr);
        return 1;
    }
    const std::string path = absolute_path(argv[2]);
    auto shown = vosterly::run_process(
        "dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                      "array:string:" + file_uri(path), "string:"});
    if (shown && shown->succeeded()) return 0;

    const std::string folder = parent_folder(path);
    char* const opener[] = {const_cast<char*>("xdg-open"), const_cast<char*>(folder.c_str()), nullptr};
    ::execvp("xdg-open", opener);
    std::fprintf(stderr, "vosterly-reveal: cannot start xdg-open: %s\n", std::strerror(errno));
    return 1;
}
