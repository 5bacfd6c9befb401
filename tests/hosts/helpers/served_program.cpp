#include "support/http_client.hpp"
#include "helpers/served_program.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace vosterly::test {

using namespace std::chrono_literals;

ServedProgram::ServedProgram(const std::string& home) {
    process_ = std::make_unique<ChildProcess>(VOSTERLY_SERVE_PROGRAM, std::vector<std::string>{},
                                              std::vector<std::pair<std::string, std::string>>{{"HOME", home}});
    auto line = process_->read_line(60s);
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
