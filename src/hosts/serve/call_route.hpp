#pragma once
// POST /ipc/<name>: a page call. Its body is read as the command's arguments, the command runs
// (a synchronous one in its turn, an asynchronous one on the worker pool) and the request waits
// for its answer, which goes back as the envelope.
#include <httplib.h>

#include <atomic>

#include "app_shell/shell.hpp"
#include "app_shell/worker_pool.hpp"
#include "command_interface/app_handle.hpp"

namespace vosterly::serve {

struct CallRoute {
    const Shell& shell;
    AppHandle& app;
    // The one thread synchronous commands take turns on.
    WorkerPool& synchronous_turns;
    // Set once the host has been asked to end.
    const std::atomic<bool>& stopping;
};

void answer_call(const CallRoute& route, const httplib::Request& req, httplib::Response& res);

}  // namespace vosterly::serve
