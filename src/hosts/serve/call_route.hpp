#pragma once
// POST /ipc/<name>: a page call. Its body is read as the command's arguments off the serving
// thread, the command runs (a synchronous one in its turn, an asynchronous one on the worker
// pool) and its answer comes back through `done`, on whatever thread gave it.
#include <functional>
#include <string>

#include "app_shell/shell.hpp"
#include "app_shell/worker_pool.hpp"
#include "command_interface/app_handle.hpp"

namespace vosterly::serve {

// Called once per call, with the HTTP status and the answer: 200 and the command's answer, 400
// for a body that is no JSON, 500 when the command ended without answering.
using CallDone = std::function<void(int status, Answer answer)>;

struct CallRoute {
    const Shell& shell;
    AppHandle& app;
    // The one thread synchronous commands take turns on, in the order their calls arrived.
    WorkerPool& synchronous_turns;
    // Where every other call's body is read and its command started.
    WorkerPool& intake;
};

void run_call(const CallRoute& route, std::string name, std::string content_type, std::string body, CallDone done);

}  // namespace vosterly::serve
