#pragma once
// The application configuration the hosts are built from: identity, the one window, the
// page permissions, the window icon. Built once at start-up from what config/ holds, compiled in.
#include <string>
#include <string_view>
#include <vector>

namespace vosterly {

struct WindowConfig {
    std::string label;   // "main"
    std::string page;    // "index.html"
    std::string title;   // "Vosterly"
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
};

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string package_version;
    std::vector<std::string> package_authors;
    std::string package_description;
};

// The default window icon: `width` by `height` pixels of four bytes each (red, green, blue
// and alpha, the alpha not multiplied in), rows from the top, compiled into the program.
struct AppIcon {
    int width = 0, height = 0;
    std::string_view rgba;
};

struct AppContext {
    AppIdentity identity;
    std::vector<WindowConfig> windows;
    AppIcon icon;
    // Shell extension calls each window may make, resolved from the capability's permission sets.
    std::vector<std::pair<std::string, std::vector<std::string>>> granted_by_window;
};

AppContext build_app_context();

// Whether a page of `window_label` may call the shell extension command `command`. The
// program's own commands are never checked.
bool extension_call_permitted(const AppContext& context, const std::string& window_label,
                           const std::string& command);

// The error text a refused extension call is answered with: the command, that it is not
// allowed, and which permissions would grant it.
std::string extension_call_refusal(const std::string& window_label, const std::string& command);

}  // namespace vosterly
