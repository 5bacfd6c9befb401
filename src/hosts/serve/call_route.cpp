#include "hosts/serve/call_route.hpp"

#include <memory>
#include <mutex>

#include "app_shell/page_json.hpp"
#include "command_interface/command_table.hpp"

namespace vosterly::serve {
namespace {

bool only_blanks(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Synchronous commands take turns, as on the window's main thread: the scan cache relies on it
// (two cache misses never scan at once), and so does every command that reads and then writes.
bool takes_turns(const std::string& name) {
    const CommandSpec* command = find_command(name);
    return command != nullptr && command->kind == CommandKind::Synchronous;
}

// Answers a call once. A call dropped unanswered (its responder let go, or its task never run
// because the host ended) is answered all the same, so that no page waits for it for ever.
class AnswerOnce {
public:
    AnswerOnce(std::string name, CallDone done) : name_(std::move(name)), done_(std::move(done)) {}
    ~AnswerOnce() { give(500, error_answer("command " + name_ + " ended without an answer")); }
    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;

    void give(int status, Answer answer) {
        CallDone done;
        {
            std::lock_guard lock(mutex_);
            done.swap(done_);
        }
        if (done) done(status, std::move(answer));
    }

private:
    std::string name_;
    std::mutex mutex_;
    CallDone done_;
};

void read_and_route(const Shell& shell, AppHandle& app, const std::string& name, const std::string& content_type,
                    std::string body, const std::shared_ptr<AnswerOnce>& answer) {
    CallArguments arguments = Json::object();
    if (content_type.rfind("application/octet-stream", 0) == 0) {
        arguments = BytesPayload{std::move(body)};
    } else if (!only_blanks(body)) {
        auto parsed = parse_page_json(body);
        if (!parsed) {
            answer->give(400, error_answer("the request body is " + parsed.error()));
            return;
        }
        arguments = std::move(*parsed);
    }
    PageCall call{name, std::move(arguments), [answer](Answer a) { answer->give(200, std::move(a)); }, &app};
    route_page_call(shell, "main", std::move(call));
}

}  // namespace

void run_call(const CallRoute& route, std::string name, std::string content_type, std::string body, CallDone done) {
    auto answer = std::make_shared<AnswerOnce>(name, std::move(done));
    WorkerPool& runner = takes_turns(name) ? route.synchronous_turns : route.intake;
    runner.submit([&shell = route.shell, &app = route.app, name = std::move(name),
                   content_type = std::move(content_type), body = std::move(body), answer]() mutable {
        read_and_route(shell, app, name, content_type, std::move(body), answer);
    });
}

}  // namespace vosterly::serve
