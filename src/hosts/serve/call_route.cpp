#include "hosts/serve/call_route.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "app_shell/page_json.hpp"
#include "command_interface/command_table.hpp"
#include "hosts/serve/answer_writing.hpp"
#include "hosts/serve/serve_limits.hpp"

namespace vosterly::serve {
namespace {

using namespace std::chrono_literals;

bool only_blanks(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Synchronous commands take turns, as on the window's main thread: the scan cache relies on it
// (two cache misses never scan at once), and so does every command that reads and then writes.
bool takes_turns(const std::string& name) {
    const CommandSpec* command = find_command(name);
    return command != nullptr && command->kind == CommandKind::Synchronous;
}

}  // namespace

void answer_call(const CallRoute& route, const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    CallArguments arguments = Json::object();
    if (req.get_header_value("Content-Type").rfind("application/octet-stream", 0) == 0) {
        arguments = BytesPayload{req.body};
    } else if (!only_blanks(req.body)) {
        auto parsed = parse_page_json(req.body);
        if (!parsed) {
            answer_http(res, 400, error_answer("the request body is " + parsed.error()));
            return;
        }
        arguments = std::move(*parsed);
    }

    auto answer = std::make_shared<std::promise<Answer>>();
    auto answered = answer->get_future();
    PageCall page_call{name, std::move(arguments), [answer](Answer a) { answer->set_value(std::move(a)); },
                       &route.app};
    if (takes_turns(name)) {
        // A call still waiting when the host ends is dropped unanswered (the 500 below).
        route.synchronous_turns.submit([&shell = route.shell, call = std::move(page_call)]() mutable {
            route_page_call(shell, "main", std::move(call));
        });
    } else {
        route_page_call(route.shell, "main", std::move(page_call));
    }

    std::optional<std::chrono::steady_clock::time_point> stop_seen;
    while (answered.wait_for(100ms) != std::future_status::ready) {
        if (!route.stopping) continue;
        if (!stop_seen) stop_seen = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - *stop_seen > answer_grace_after_stop) {
            answer_http(res, 503, error_answer("the program ended before the command answered"));
            return;
        }
    }
    try {
        Answer given = answered.get();
        answer_http(res, 200, std::move(given), route.stopping);
    } catch (const std::future_error&) {
        // The responder was dropped unanswered: say so instead of hanging the page.
        answer_http(res, 500, error_answer("command " + name + " ended without an answer"));
    }
}

}  // namespace vosterly::serve
