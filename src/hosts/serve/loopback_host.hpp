#pragma once
// The loopback host: the page and the program's commands over HTTP on 127.0.0.1 only, for a
// browser on this machine. Requests arrive on the HTTP server's own threads. Synchronous
// commands run one at a time, in the order their calls arrived, on one thread of the host's,
// as the window runs them on its main thread; an asynchronous one runs on the worker pool; the
// request waits for its answer either way.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "lib/app_handle.hpp"
#include "lib/shell.hpp"
#include "lib/worker_pool.hpp"
#include "hosts/serve/event_stream.hpp"

namespace vosterly::serve {

class DeadlineServer;

// CSV texts travel in call bodies and can be large; anything past this is refused unread.
inline constexpr std::size_t max_call_body_bytes = 64 * 1024 * 1024;

// Each open /events stream holds one of the server's threads for as long as it is open; past
// this many the next is refused (503), so threads are always left to answer calls.
inline constexpr std::size_t max_event_streams = 16;

// A request must arrive whole, head and body, within this long of its first byte.
inline constexpr std::chrono::seconds request_deadline{10};

// A page's requests carry a dozen headers or so; far more is refused.
inline constexpr std::size_t max_request_headers = 200;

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
    EventHub events_;
    int port_ = 0;
    std::atomic<bool> serving_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> exit_code_{0};
    // The one thread synchronous commands take turns on. Last, so that it is joined before
    // anything its calls use goes away.
    WorkerPool synchronous_turns_{1};
};

}  // namespace vosterly::serve
