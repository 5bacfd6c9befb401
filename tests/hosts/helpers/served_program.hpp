#pragma once
// vosterly-serve started as a whole program with the test's HOME, and its commands called as a
// script calls them: POST /ipc/NAME with the access token, the answer's envelope parsed. A test
// of what a host leaves behind ends it as a crash would (kill) and starts the next one on the
// same HOME (restart).
//
//   ServedProgram serve(home.path().string());
//   ASSERT_TRUE(serve.ready()) << serve.why_not();
//   Json answer = serve.post("scan_plugins", {{"forceRescan", true}});   // {"ok": ...} or {"err": ...}
//   Json tags = serve.ok("get_tags", Json::object());                    // the value of {"ok": ...}
#include <memory>
#include <optional>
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

    // The answer's envelope; a failure of the test when none came.
    Json post(const std::string& command, const Json& body);
    // The value an answer {"ok": VALUE} carries; a failure of the test for any other answer.
    Json ok(const std::string& command, const Json& body);
    // The answer's envelope, or nothing when the program ended (or was ended) before answering.
    std::optional<Json> call(const std::string& command, const Json& body);

    // Ends the program with SIGKILL, as the system ends a crashed or stuck program, and waits
    // for it to be gone: whatever it was doing is left half done.
    void kill();
    // A new program on the same HOME, once this one has ended; ready() and why_not() tell of it.
    void restart();

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    ChildProcess& process() { return *process_; }

private:
    void start();

    std::string home_;
    long descriptor_limit_ = 0;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    std::string token_;
    std::string why_not_;
};

}  // namespace vosterly::test
