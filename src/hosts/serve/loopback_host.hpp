#pragma once
// The loopback host: the page and the program's commands over HTTP on 127.0.0.1 only, for a
// browser on this machine. Every connection is served on one thread, the one that calls run(),
// without a thread of its own (ConnectionAcceptor, HostConnection). Synchronous commands run one
// at a time, in the order their calls arrived, on one thread of the host's, as the window runs
// them on its main thread; every other call's body is read and its command started on a thread
// of the host's intake, and an asynchronous command runs on the worker pool. The serving thread
// only parses heads and writes answers, so a slow command keeps no other request waiting.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app_shell/shell.hpp"
#include "app_shell/worker_pool.hpp"
#include "command_interface/app_handle.hpp"
#include "hosts/serve/event_stream.hpp"
#include "hosts/serve/serve_limits.hpp"

namespace vosterly::serve {

class ConnectionAcceptor;
struct ServeContext;

using TaskRunner = std::function<void(std::function<void()>)>;

class LoopbackHost {
public:
    // `run_task` runs the asynchronous commands' tasks (the worker pool).
    LoopbackHost(Shell shell, std::string token, TaskRunner run_task);
    ~LoopbackHost();
    LoopbackHost(const LoopbackHost&) = delete;
    LoopbackHost& operator=(const LoopbackHost&) = delete;

    // Binds 127.0.0.1:`port`, or a free port for 0; the error says why it could not.
    std::expected<int, std::string> bind(int port);

    // "http://127.0.0.1:PORT/index.html#token=TOKEN", once bound.
    std::string page_address() const;
    int port() const { return port_; }
    const std::string& token() const { return token_; }

    // Serves until `stop`; answers the exit code `stop` was given.
    int run();

    // Ends `run` with `code`, within the grace for answers under way; false when the host is not
    // serving (or already ending).
    bool stop(int code);

    // The handle command bodies get: events to every /events stream, exit, the worker pool.
    AppHandle& app();

private:
    class Handle;

    Shell shell_;
    std::string token_;
    TaskRunner run_task_;
    std::unique_ptr<Handle> handle_;
    EventHub events_{event_bytes_per_write, max_queued_event_bytes};
    std::shared_ptr<ServeContext> context_;
    std::unique_ptr<ConnectionAcceptor> acceptor_;
    int port_ = 0;
    std::atomic<bool> serving_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> exit_code_{0};
    // The threads calls are read and started on. Last, so that they are joined before anything
    // their calls use goes away.
    WorkerPool intake_{2};
    WorkerPool synchronous_turns_{1};
};

}  // namespace vosterly::serve
