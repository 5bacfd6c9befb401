/*
 * Runs the serve program as a child with HOME set, and reads its first line to learn the port and
 * the token. Calls post to that port with the token, and post and ok add test expectations on top
 * of call. start serves both the constructor and restart. It clears port, token and the failure
 * text first, so ready() tells only of the newest process.
 */
#include "helpers/served_program.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "support/eventually.hpp"
#include "support/http_client.hpp"

namespace vosterly::test {

using namespace std::chrono_literals;

ServedProgram::ServedProgram(const std::string& home, long descriptor_limit)
    : home_(home), descriptor_limit_(descriptor_limit) {
    start();
}

void ServedProgram::start() {
    port_ = 0;
    token_.clear();
    why_not_.clear();
    const std::vector<std::pair<std::string, std::string>> environment{{"HOME", home_}};
    // With a limit, the program starts through /bin/sh, whose "$0" is the program path passed
    // after the script text.
    if (descriptor_limit_ > 0) {
        // The shell's ulimit sets both limits; exec keeps the process id.
        process_ = std::make_unique<ChildProcess>(
            "/bin/sh",
            std::vector<std::string>{"-c", "ulimit -n " + std::to_string(descriptor_limit_) + " && exec \"$0\"",
                                     VOSTERLY_SERVE_PROGRAM},
            environment);
    } else {
        process_ = std::make_unique<ChildProcess>(VOSTERLY_SERVE_PROGRAM, std::vector<std::string>{}, environment);
    }
    // Only the first line is read; a program that prints nothing within kPatience leaves port 0
    // and the reason in why_not_.
    auto line = process_->read_line(kPatience);
    if (!line) {
        why_not_ = "no address printed: " + process_->error_text();
        return;
    }
    std::smatch m;
    // The line must match whole; the groups give the port and a 64-hex-digit token.
    static const std::regex ready(R"(^Vosterly is at http://127\.0\.0\.1:(\d+)/index\.html#token=([0-9a-f]{64})$)");
    if (!std::regex_match(*line, m, ready)) {
        why_not_ = "not the address line: " + *line;
        return;
    }
    port_ = std::stoi(m[1]);
    token_ = m[2];
}

void ServedProgram::restart() { start(); }

std::optional<Json> ServedProgram::call(const std::string& command, const Json& body) {
    HttpClient client("127.0.0.1", port_);
    // A bulk command on a busy machine can take a while; the deadline only keeps a broken host
    // from hanging the test.
    client.set_read_timeout(kPatience);
    auto answer = client.post(("/ipc/" + command).c_str(), {{"X-Vosterly-Token", token_}}, to_compact_json(body),
                              "application/json");
    // No HTTP answer at all, as when the program was killed mid-call, gives nullopt.
    if (!answer) return std::nullopt;
    return Json::parse(answer->body);
}

Json ServedProgram::post(const std::string& command, const Json& body) {
    auto answer = call(command, body);
    EXPECT_TRUE(answer) << command;
    // A missing answer becomes a null Json after the failure is recorded, so the test can go on.
    return answer ? *answer : Json();
}

Json ServedProgram::ok(const std::string& command, const Json& body) {
    const Json answer = post(command, body);
    EXPECT_TRUE(answer.contains("ok")) << command << ": " << answer;
    return answer.contains("ok") ? answer["ok"] : Json();
}

void ServedProgram::kill() {
    process_->signal(SIGKILL);
    EXPECT_EQ(process_->wait_exit(kPatience), 128 + SIGKILL) << process_->error_text();
}

}  // namespace vosterly::test
