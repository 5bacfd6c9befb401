#include "platform/window/desktop_opener.hpp"

#include "lib/open_rule.hpp"
#include "platform/process.hpp"

namespace vosterly::window {

std::expected<void, std::string> open_address(const std::string& address) {
    if (!address_may_be_opened(address))
        return std::unexpected(std::string("shell.open refused the address: only mailto:, tel:, "
                                           "http:// and https:// addresses may be opened"));
    // An argument vector, not a shell: the address reaches the opener as one argument, and the
    // rule above means it can never start with "-".
    auto started = spawn_detached("xdg-open", {address});
    if (!started) return std::unexpected("Failed to open " + address + ": " + started.error());
    return {};
}

PluginHandler desktop_open_plugin() {
    return [](PluginCall call) {
        if (call.command != "shell.open") {
            call.respond(error_answer(not_found_text(call.command)));
            return;
        }
        if (!call.args.contains("path") || !call.args["path"].is_string()) {
            call.respond(error_answer("invalid args `path` for command `shell.open`: "
                                      "expected an address text"));
            return;
        }
        auto opened = open_address(call.args["path"].get<std::string>());
        call.respond(opened ? ok_answer(nullptr) : error_answer(opened.error()));
    };
}

}  // namespace vosterly::window
