#pragma once
// The loopback host: the page and the program's commands over HTTP on 127.0.0.1 only, for a
// browser on this machine. Connections wait for their requests on one thread of their own
// (WaitingConnections); a request whose head has arrived is served on a request thread
// (ConnectionThreads). Synchronous commands run one at a time, in the order their calls
// arrived, on one thread of the host's, as the window runs them on its main thread; an
// asynchronous one runs on the worker pool; the request waits for its answer either way.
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

class DeadlineServer;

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

    // Ends `run` with `code`; false when the host is not serving (or already ending).
    bool stop(int code);

    // The handle command bodies get: events to every /events stream, exit, the worker pool.
    AppHandle& app();

private:
    class Handle;
    void install_routes();

    Shell shell_;
    std::string token_;
    TaskRunner run_task_;
    std::unique_ptr<DeadlineServer> server_;
    std::unique_ptr<Handle> handle_;
    EventHub events_{event_bytes_per_write, max_queued_event_bytes};
    int port_ = 0;
    std::atomic<bool> serving_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> exit_code_{0};
    // The one thread synchronous commands take turns on. Last, so that it is joined before
    // anything its calls use goes away.
    WorkerPool synchronous_turns_{1};
};

}  // namespace vosterly::serve
