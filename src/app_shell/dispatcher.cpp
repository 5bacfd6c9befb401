#include "app_shell/dispatcher.hpp"

#include <exception>
#include <thread>
#include <utility>

#include "app_shell/dispatcher_detail.hpp"
#include "app_shell/argument_decoding.hpp"
#include "command_interface/command_table.hpp"
#include "commands/command_registry.hpp"
#include "platform/diagnostics.hpp"

namespace vosterly {
namespace {

// Stands in for the host when a call arrives without one (a caller outside both hosts):
// events cannot be delivered, the exit request is not taken, tasks get a thread of their own.
class NoHost final : public AppHandle {
public:
    std::expected<void, std::string> emit_event(const std::string&, const std::string&) override {
        return std::unexpected(std::string("no host to deliver events to"));
    }
    bool request_exit(int) override { return false; }
    void spawn(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
};

AppHandle& host_of(const PageCall& call) {
    static NoHost no_host;
    return call.app != nullptr ? *call.app : no_host;
}

const CommandBody* find_body(const std::vector<BodyEntry>& bodies, std::string_view name) {
    for (const BodyEntry& entry : bodies) {
        if (entry.name == name) return &entry.body;
    }
    return nullptr;
}

void send(PageCall& call, Answer answer) {
    if (call.respond) call.respond(std::move(answer));
}

// Decodes, runs the body and answers: the whole life of one call once it is known.
// A body is expected to report failure as its error text; one that throws anyway still
// answers, so the page is never left waiting and a worker thread never dies with it.
void run_call(PageCall& call, const CommandSpec& definition, const CommandBody& body) {
    auto args = decode_arguments(definition, call.arguments);
    if (!args) {
        send(call, answer_for(std::unexpected(std::move(args.error()))));
        return;
    }
    CommandResult result;
    try {
        result = body(*args, host_of(call));
    } catch (const std::exception& e) {
        log_stderr("[ERROR] command " + std::string(definition.name) + " failed: " + e.what());
        result = std::unexpected("Command " + std::string(definition.name) + " failed: " + e.what());
    } catch (...) {
        log_stderr("[ERROR] command " + std::string(definition.name) + " failed");
        result = std::unexpected("Command " + std::string(definition.name) + " failed");
    }
    send(call, answer_for(std::move(result)));
}

}  // namespace

Answer answer_for(CommandResult&& result) {
    if (result) {
        if (RawJson* raw = std::get_if<RawJson>(&*result)) return {true, std::move(raw->text)};
    }
    return answer_for(static_cast<const CommandResult&>(result));
}

Answer answer_for(const CommandResult& result) {
    if (!result) return {false, to_compact_json(Json(result.error()))};
    if (const RawJson* raw = std::get_if<RawJson>(&*result)) return {true, raw->text};
    try {
        return {true, to_compact_json(std::get<Json>(*result))};
    } catch (const Json::exception& e) {
        return {false, to_compact_json(Json(std::string("JSON error: ") + e.what()))};
    }
}

bool dispatch_command_with(PageCall call, const std::vector<BodyEntry>& bodies) {
    const CommandSpec* definition = find_command(call.name);
    const CommandBody* found = definition != nullptr ? find_body(bodies, definition->name) : nullptr;
    if (found == nullptr) return false;

    if (definition->kind == CommandKind::Synchronous) {
        run_call(call, *definition, *found);
        return true;
    }
    // The task owns the call and its own copy of the body; nobody waits for it.
    AppHandle& host = host_of(call);
    host.spawn([call = std::move(call), definition, body = *found]() mutable { run_call(call, *definition, body); });
    return true;
}

bool dispatch_command(PageCall call) {
    return dispatch_command_with(std::move(call), registered_bodies());
}

std::string not_found_text(const std::string& name) {
    return "Command " + name + " not found";
}

}  // namespace vosterly
