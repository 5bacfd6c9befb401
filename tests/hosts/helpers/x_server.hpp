#pragma once
// An X server of the test's own (Xvfb on a display number it picks itself), so window tests
// run side by side and never on the user's desktop.
#include <memory>
#include <optional>
#include <string>

#include "helpers/child_process.hpp"

namespace vosterly::test {

class XServer {
public:
    // Starts Xvfb with one 1280x900 screen of 24-bit colour; check `display()`.
    XServer();

    // ":N" once the server is ready; nothing when it could not start.
    const std::optional<std::string>& display() const { return display_; }

    static bool available();

private:
    std::unique_ptr<ChildProcess> server_;
    std::optional<std::string> display_;
};

}  // namespace vosterly::test
