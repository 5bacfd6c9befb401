/*
 * Provides two plug-in handlers for the loopback host. One checks shell.open requests and records
 * the allowed addresses instead of opening them. The other refuses every command it is given.
 * OpenRecorder keeps the addresses under a mutex, so recording and reading may come from different
 * threads.
 */
#include "platform/serve/serve_plugins.hpp"

#include "lib/open_rule.hpp"
#include "platform/diagnostics.hpp"

namespace vosterly::serve {

void OpenRecorder::record(const std::string& address) {
    std::lock_guard lock(mutex_);
    addresses_.push_back(address);
}

std::vector<std::string> OpenRecorder::addresses() const {
    std::lock_guard lock(mutex_);
    // A copy made under the lock, so the caller's list never changes underneath it.
    return addresses_;
}

PluginHandler recording_open_plugin(std::shared_ptr<OpenRecorder> recorder) {
    // The lambda holds its own shared_ptr, so the recorder lives as long as the handler.
    return [recorder](PluginCall call) {
        if (call.command != "shell.open") {
            call.respond(error_answer(not_found_text(call.command)));
            return;
        }
        if (!call.args.contains("path") || !call.args["path"].is_string()) {
            call.respond(error_answer("invalid args `path` for command `shell.open`: "
                                      "expected an address text"));
            return;
        }
        const std::string address = call.args["path"].get<std::string>();
        if (!address_may_be_opened(address)) {
            call.respond(error_answer("shell.open refused the address: only mailto:, tel:, "
                                      "http:// and https:// addresses may be opened"));
            return;
        }
        // Only an address that passed both checks reaches here; each refusal above answers once
        // and returns.
        recorder->record(address);
        log_stderr("[DEBUG] Open requested: " + address);
        call.respond(ok_answer(nullptr));
    };
}

PluginHandler browser_dialog_plugin() {
    return [](PluginCall call) {
        call.respond(error_answer(call.command +
                                  " is not available in the loopback host: the page shows the "
                                  "browser's own dialogs instead"));
    };
}

}  // namespace vosterly::serve
