#include "helpers/x_server.hpp"

#include <chrono>

namespace vosterly::test {

bool XServer::available() { return program_on_path("Xvfb"); }

XServer::XServer() {
    // -displayfd 1: Xvfb takes the first free display and writes its number on our pipe once
    // it accepts connections.
    server_ = std::make_unique<ChildProcess>(
        "Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
    if (!server_->started()) return;
    if (auto number = server_->read_line(std::chrono::seconds(60)); number && !number->empty())
        display_ = ":" + *number;
}

}  // namespace vosterly::test
