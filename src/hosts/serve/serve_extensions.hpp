#pragma once
// The shell extensions of the loopback host. It runs without a desktop of its own (a browser on
// the same machine shows the page, often a test's headless one), so the opener records and
// logs the addresses it is asked to open instead of launching a program, and the dialogs
// are the browser's own, shown by the page's bridge.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_shell/shell.hpp"

namespace vosterly::serve {

class OpenRecorder {
public:
    void record(const std::string& address);
    std::vector<std::string> addresses() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> addresses_;
};

// shell.open: checks the address rule, then records and logs "[DEBUG] Open requested: URL".
ExtensionHandler recording_open_extension(std::shared_ptr<OpenRecorder> recorder);

// dialog.*: answers that the browser's own dialogs stand in for the native ones.
ExtensionHandler browser_dialog_extension();

}  // namespace vosterly::serve
