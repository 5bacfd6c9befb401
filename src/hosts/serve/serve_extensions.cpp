/*
 * Keeps the addresses the page asks to open in a list guarded by a mutex, so recording and reading
 * may run on different threads, and answers every dialog command with an error.
 */
#include "hosts/serve/serve_extensions.hpp"

#include "platform/diagnostics.hpp"

namespace vosterly::serve {

void OpenRecorder::record(const std::string& address) {
    std::lock_guard lock(mutex_);
    addresses_.push_back(address);
}

std::vector<std::string> OpenRecorder::addresses() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock.
    return addresses_;
}

ExtensionHandler recording_open_extension(std::shared_ptr<OpenRecorder> recorder) {
    return open_extension([recorder](const std::string& address) -> std::expected<void, std::string> {
        recorder->record(address);
        log_stderr("[DEBUG] Open requested: " + address);
        return {};
    });
}

ExtensionHandler browser_dialog_extension() {
    // The answer names the command that was asked.
    return [](ExtensionCall call) {
        call.respond(error_answer(call.command +
                                  " is not available in the loopback host: the page shows the "
                                  "browser's own dialogs instead"));
    };
}

}  // namespace vosterly::serve
