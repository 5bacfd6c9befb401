/*
 * Holds the shell's fixed table of permission sets and answers two questions about it: which
 * extension calls an identifier grants, and which sets list a given call. resolve_permission takes
 * a set's own calls first and then walks each included set, depth first. The result therefore
 * keeps table order and repeats a call that two included sets both list. A stack of the
 * identifiers being visited travels down the recursion so that a set which includes itself,
 * directly or through others, is refused. Both lookups scan the table linearly.
 */
#include "app_shell/permission_sets.hpp"

#include <algorithm>
#include <stdexcept>

namespace vosterly {

// A function-local static is built thread-safely on the first call and lives until static
// destruction. The string_views in each set point at string literals with static storage. So those
// views, and the pointers find_set hands out, stay valid for the whole run.
const std::vector<PermissionSet>& shell_permission_sets() {
    // The core sets grant read-only queries and listener registration; nothing here lets a
    // page start, stop or feed a program except the shell sets no capability of ours names.
    static const std::vector<PermissionSet> sets = {
        {"core:default",
         {"core:app:default", "core:event:default", "core:image:default", "core:menu:default",
          "core:path:default", "core:resources:default", "core:tray:default",
          "core:webview:default", "core:window:default"},
         {}},
        {"core:app:default", {},
         {"app.name", "app.version", "app.identifier", "app.bundle_type", "app.shell_version"}},
        {"core:event:default", {},
         {"event.listen", "event.unlisten", "event.emit", "event.emit_to"}},
        {"core:image:default", {},
         {"image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size"}},
        {"core:menu:default", {},
         {"menu.new", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.items",
          "menu.get", "menu.popup", "menu.set_as_app_menu", "menu.set_as_window_menu",
          "menu.text", "menu.set_text", "menu.is_enabled", "menu.set_enabled",
          "menu.set_accelerator", "menu.is_checked", "menu.set_checked", "menu.set_icon"}},
        {"core:path:default", {},
         {"path.resolve_directory", "path.resolve", "path.normalize", "path.join",
          "path.dirname", "path.extname", "path.basename", "path.is_absolute"}},
        {"core:resources:default", {}, {"resources.close"}},
        {"core:tray:default", {},
         {"tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_menu",
          "tray.set_tooltip", "tray.set_title", "tray.set_visible"}},
        {"core:webview:default", {},
         {"webview.get_all_webviews", "webview.webview_position", "webview.webview_size",
          "webview.internal_toggle_devtools"}},
        {"core:window:default", {},
         {"window.get_all_windows", "window.scale_factor", "window.inner_position",
          "window.outer_position", "window.inner_size", "window.outer_size",
          "window.is_fullscreen", "window.is_minimized", "window.is_maximized",
          "window.is_focused", "window.is_decorated", "window.is_resizable",
          "window.is_visible", "window.title", "window.current_monitor",
          "window.primary_monitor", "window.available_monitors", "window.theme",
          "window.internal_toggle_maximize"}},

        {"dialog:default",
         {"dialog:allow-message", "dialog:allow-ask", "dialog:allow-confirm",
          "dialog:allow-open", "dialog:allow-save"},
         {}},
        {"dialog:allow-message", {}, {"dialog.message"}},
        {"dialog:allow-ask", {}, {"dialog.ask"}},
        {"dialog:allow-confirm", {}, {"dialog.confirm"}},
        {"dialog:allow-open", {}, {"dialog.open"}},
        {"dialog:allow-save", {}, {"dialog.save"}},

        {"shell:default", {"shell:allow-open"}, {}},
        {"shell:allow-open", {}, {"shell.open"}},
        {"shell:allow-execute", {}, {"shell.execute"}},
        {"shell:allow-spawn", {}, {"shell.spawn"}},
        {"shell:allow-kill", {}, {"shell.kill"}},
        {"shell:allow-stdin-write", {}, {"shell.stdin_write"}},
    };
    return sets;
}

namespace {

// Exact, case-sensitive match on the identifier; the first match wins. The result points into the
// static table, or is null when no set has that name.
const PermissionSet* find_set(std::string_view identifier) {
    for (const auto& set : shell_permission_sets())
        if (set.identifier == identifier) return &set;
    return nullptr;
}

// Appends the calls of `identifier`, then recurses into each set it includes. `visiting` holds
// only the path from the requested identifier down to this one, not every set seen so far.
void collect(std::string_view identifier, std::vector<std::string>& out,
             std::vector<std::string_view>& visiting) {
    const PermissionSet* set = find_set(identifier);
    // An unknown identifier at any depth, including one reached through an include, throws.
    // Whatever was already appended to `out` is then discarded with the caller's vector.
    if (set == nullptr)
        throw std::runtime_error("unknown permission `" + std::string(identifier) + "`");
    // The table is ours and acyclic; the guard keeps a future edit from recursing forever.
    if (std::find(visiting.begin(), visiting.end(), identifier) != visiting.end())
        throw std::runtime_error("permission `" + std::string(identifier) + "` includes itself");
    // Pushed before the recursion and popped after it, so two siblings that include the same set
    // are not taken for a cycle. For example, while core:default reads its app set, `visiting` is
    // ["core:default", "core:app:default"]; afterwards it is back to ["core:default"].
    visiting.push_back(identifier);
    for (auto command : set->commands) out.emplace_back(command);
    for (auto included : set->includes) collect(included, out, visiting);
    visiting.pop_back();
}

}  // namespace

// For example, "dialog:default" yields dialog.message, dialog.ask, dialog.confirm, dialog.open and
// dialog.save, in that order, while "shell:default" yields only shell.open.
std::vector<std::string> resolve_permission(std::string_view identifier) {
    std::vector<std::string> out;
    std::vector<std::string_view> visiting;
    collect(identifier, out, visiting);
    return out;
}

// Only direct listings count, not sets that reach the call by inclusion. For "shell.open" the
// result is ["shell:allow-open"], although shell:default grants it too. A call no set lists gives
// an empty vector.
std::vector<std::string> permissions_listing(std::string_view command) {
    std::vector<std::string> out;
    for (const auto& set : shell_permission_sets())
        if (std::find(set.commands.begin(), set.commands.end(), command) != set.commands.end())
            out.emplace_back(set.identifier);
    return out;
}

}  // namespace vosterly
