#pragma once
// vosterly-serve started as a whole program with the test's HOME, and its commands called as a
// script calls them: POST /ipc/NAME with the access token, the answer's envelope parsed.
//
//   ServedProgram serve(home.path().string());
//   ASSERT_TRUE(serve.ready()) << serve.why_not();
//   Json answer = serve.post("scan_plugins", {{"forceRescan", true}});   // {"ok": ...} or {"err": ...}
#include <memory>
#include <string>

#include "helpers/child_process.hpp"
#include "text/json.hpp"

namespace vosterly::test {

class ServedProgram {
public:
    // With `descriptor_limit`, the program may hold at most that many descriptors (its hard
    // limit as well, so that it cannot raise it).
    explicit ServedProgram(const std::string& home, long descriptor_limit = 0);

    bool ready() const { return port_ != 0; }
    const std::string& why_not() const { return why_not_; }

    Json post(const std::string& command, const Json& body);

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    ChildProcess& process() { return *process_; }

private:
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    std::string token_;
    std::string why_not_;
};

}  // namespace vosterly::test
