// The configuration and the page permissions come from config/app.json and
// config/capabilities.json, and the icon from config/icon.svg, compiled into the program:
// start-up reads no file.
#include "app_shell/app_context.hpp"

#include <algorithm>
#include <stdexcept>

#include "app_shell/embedded_data.hpp"
#include "app_shell/permission_sets.hpp"
#include "text/json.hpp"

namespace vosterly {
namespace {

// The reference points into `object`, so it is valid only as long as `object` lives. The error
// names both the place and the key.
const Json& member(const Json& object, const char* key, const char* where) {
    if (!object.is_object() || !object.contains(key))
        throw std::runtime_error(std::string(where) + ": missing `" + key + "`");
    return object.at(key);
}

std::string text_member(const Json& object, const char* key, const char* where) {
    const Json& value = member(object, key, where);
    if (!value.is_string())
        throw std::runtime_error(std::string(where) + ": `" + key + "` is not a text");
    return value.get<std::string>();
}

// Accepts integers from 1 to 100000. The range is checked as long long before the int conversion,
// so large values cannot overflow; 0, 100001 or 800.5 are rejected.
int size_member(const Json& object, const char* key, const char* where) {
    const Json& value = member(object, key, where);
    if (!value.is_number_integer() || value.get<long long>() <= 0 ||
        value.get<long long>() > 100000)
        throw std::runtime_error(std::string(where) + ": `" + key + "` is not a window size");
    return value.get<int>();
}

AppIdentity read_identity(const Json& config) {
    AppIdentity identity;
    identity.product_name = text_member(config, "productName", "app.json");
    identity.version = text_member(config, "version", "app.json");
    identity.identifier = text_member(config, "identifier", "app.json");
    const Json& package = member(config, "package", "app.json");
    identity.package_name = text_member(package, "name", "app.json package");
    identity.package_version = text_member(package, "version", "app.json package");
    identity.package_description = text_member(package, "description", "app.json package");
    // Every author must be text, and they are kept in file order.
    for (const Json& author : member(package, "authors", "app.json package")) {
        if (!author.is_string()) throw std::runtime_error("app.json package: an author is not a text");
        identity.package_authors.push_back(author.get<std::string>());
    }
    return identity;
}

std::vector<WindowConfig> read_windows(const Json& config) {
    // Every field of every window is required, and the "url" key is stored as `page`. An empty
    // list yields no windows.
    const Json& windows = member(member(config, "app", "app.json"), "windows", "app.json app");
    if (!windows.is_array()) throw std::runtime_error("app.json app: `windows` is not a list");
    std::vector<WindowConfig> out;
    for (const Json& window : windows) {
        WindowConfig w;
        w.label = text_member(window, "label", "app.json window");
        w.page = text_member(window, "url", "app.json window");
        w.title = text_member(window, "title", "app.json window");
        w.width = size_member(window, "width", "app.json window");
        w.height = size_member(window, "height", "app.json window");
        w.min_width = size_member(window, "minWidth", "app.json window");
        w.min_height = size_member(window, "minHeight", "app.json window");
        out.push_back(std::move(w));
    }
    return out;
}

// Every window a capability names gets every call its permissions resolve to.
void add_capability(const Json& capability,
                    std::vector<std::pair<std::string, std::vector<std::string>>>& granted) {
    // The commands from all permissions are gathered first, then appended to each named window.
    // Duplicates are kept here and removed in build_app_context.
    std::vector<std::string> commands;
    const Json& permissions = member(capability, "permissions", "capabilities.json");
    if (!permissions.is_array())
        throw std::runtime_error("capabilities.json: `permissions` is not a list");
    for (const Json& permission : permissions) {
        if (!permission.is_string())
            throw std::runtime_error("capabilities.json: a permission is not a text");
        auto resolved = resolve_permission(permission.get<std::string>());
        commands.insert(commands.end(), resolved.begin(), resolved.end());
    }
    for (const Json& window : member(capability, "windows", "capabilities.json")) {
        if (!window.is_string())
            throw std::runtime_error("capabilities.json: a window label is not a text");
        const std::string label = window.get<std::string>();
        // The search is linear over labels, so a window named by two capabilities keeps one entry
        // with both sets of commands.
        auto entry = std::find_if(granted.begin(), granted.end(),
                                  [&](const auto& e) { return e.first == label; });
        // insert returns an iterator to the new entry, which the next line appends to.
        if (entry == granted.end()) entry = granted.insert(granted.end(), {label, {}});
        entry->second.insert(entry->second.end(), commands.begin(), commands.end());
    }
}

}  // namespace

AppContext build_app_context() {
    const Json config = Json::parse(embedded_app_config);
    const Json capabilities = Json::parse(embedded_capabilities);

    AppContext context;
    context.identity = read_identity(config);
    context.windows = read_windows(config);
    const int side = embedded_app_icon_size;
    // The size is converted to size_t before multiplying. For example, side 32 needs 32·32·4 =
    // 4096 bytes.
    if (side <= 0 || embedded_app_icon.size() != static_cast<std::size_t>(side) * side * 4)
        throw std::runtime_error("the application icon is not " + std::to_string(side) + " pixels square");
    // The view points at the compiled-in bytes; no pixels are copied.
    context.icon = {side, side, embedded_app_icon};

    // The file holds one capability or a list of them.
    if (capabilities.is_array()) {
        for (const Json& capability : capabilities) add_capability(capability, context.granted_by_window);
    } else {
        add_capability(capabilities, context.granted_by_window);
    }
    // Sorting and removing duplicates is what lets extension_call_permitted use binary_search. For
    // example, ["b","a","b"] becomes ["a","b"].
    for (auto& [label, commands] : context.granted_by_window) {
        std::sort(commands.begin(), commands.end());
        commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
    }
    return context;
}

bool extension_call_permitted(const AppContext& context, const std::string& window_label,
                           const std::string& command) {
    // The first matching label decides the answer, and a label with no entry is refused.
    for (const auto& [label, commands] : context.granted_by_window)
        if (label == window_label)
            return std::binary_search(commands.begin(), commands.end(), command);
    return false;
}

std::string extension_call_refusal(const std::string& window_label, const std::string& command) {
    // Gives "<command> not allowed on window <label>: no permission grants it", or lists each
    // permission set after "Permissions associated with this command: ", separated by commas.
    std::string text = command + " not allowed on window " + window_label;
    auto sets = permissions_listing(command);
    if (sets.empty()) return text + ": no permission grants it";
    text += ". Permissions associated with this command: ";
    for (std::size_t i = 0; i < sets.size(); ++i) text += (i ? ", " : "") + sets[i];
    return text;
}

}  // namespace vosterly
