#pragma once
// A page call and its answer as the shell's dispatcher takes and gives them: it selects the
// command by its exact name, decodes its arguments, runs its body (inline, or as a task on the
// host's worker pool) and answers through the call's one-shot responder. The bodies come from
// the command registry, the layer below the shell that gathers every subsystem's
// (commands/command_registry.hpp).
#include <functional>
#include <string>
#include <variant>

#include "command_interface/app_handle.hpp"
#include "text/json.hpp"

namespace vosterly {

// One answer: `json` is the compact JSON text of the value (ok) or of the error text as a
// JSON string (not ok).
struct Answer {
    bool ok = false;
    std::string json;
};

// Accepts exactly one answer; the host makes it safe to call from a worker thread.
using Responder = std::function<void(Answer)>;

// The arguments of a call: parsed JSON, or a raw byte body, which every command that takes
// arguments refuses.
struct BytesPayload {
    std::string bytes;
};
using CallArguments = std::variant<Json, BytesPayload>;

struct PageCall {
    std::string name;
    CallArguments arguments = Json::object();
    Responder respond;
    // The host the call came from; asynchronous commands are spawned through it. A call
    // without one (a caller outside both hosts) gets a stand-in that delivers no events,
    // refuses the exit request and runs tasks on threads of their own.
    AppHandle* app = nullptr;
};

// Runs a call with the registry's bodies. Returns false, without answering, when no command of
// that name has a body; the host then answers "Command <name> not found" itself (not_found_text).
bool dispatch_command(PageCall call);

// The answer a host gives a call that no command body takes.
std::string not_found_text(const std::string& name);

}  // namespace vosterly
