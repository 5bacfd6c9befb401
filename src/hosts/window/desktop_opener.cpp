#include "hosts/window/desktop_opener.hpp"

#include "app_shell/open_rule.hpp"
#include "platform/process.hpp"

namespace vosterly::window {

std::expected<void, std::string> open_address(const std::string& address) {
    if (auto admitted = check_address_to_open(address); !admitted) return admitted;
    // An argument vector, not a shell: the address reaches the opener as one argument, and the
    // rule above means it can never start with "-".
    auto started = spawn_detached("xdg-open", {address});
    if (!started) return std::unexpected("Failed to open " + address + ": " + started.error());
    return {};
}

ExtensionHandler desktop_open_extension() { return open_extension(open_address); }

}  // namespace vosterly::window
