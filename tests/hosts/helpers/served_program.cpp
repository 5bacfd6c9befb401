#include "support/http_client.hpp"
#include "helpers/served_program.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace vosterly::test {

using namespace std::chrono_literals;

ServedProgram::ServedProgram(const std::string& home, long descriptor_limit) {
    const std::vector<std::pair<std::string, std::string>> environment{{"HOME", home}};
    if (descriptor_limit > 0) {
        // The shell's ulimit sets both limits; exec keeps the process id.
        process_ = std::make_unique<ChildProcess>(
            "/bin/sh",
            std::vector<std::string>{"-c", "ulimit -n " + std::to_string(descriptor_limit) + " && exec \"$0\"",
                                     VOSTERLY_SERVE_PROGRAM},
            environment);
    } else {
        process_ = std::make_unique<ChildProcess>(VOSTERLY_SERVE_PROGRAM, std::vector<std::string>{}, environment);
    }
    auto line = process_->read_line(20s);
    if (!line) {
        why_not_ = "no address printed: " + process_->error_text();
        return;
    }
    std::smatch m;
    static const std::regex ready(R"(^Vosterly is at http://127\.0\.0\.1:(\d+)/index\.html#token=([0-9a-f]{64})$)");
    if (!std::regex_match(*line, m, ready)) {
        why_not_ = "not the address line: " + *line;
        return;
    }
    port_ = std::stoi(m[1]);
    token_ = m[2];
}

Json ServedProgram::post(const std::string& command, const Json& body) {
    HttpClient client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(30));
    auto answer = client.post(("/ipc/" + command).c_str(), {{"X-Vosterly-Token", token_}}, to_compact_json(body),
                              "application/json");
    EXPECT_TRUE(answer) << command;
    return answer ? Json::parse(answer->body) : Json();
}

}  // namespace vosterly::test
