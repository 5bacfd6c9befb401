#pragma once
// What a command body may ask of the host it runs in: send an event to every page, end the
// program, run a task on the worker pool. Both hosts (the window and the loopback server)
// implement it; tests use a recording one.
#include <expected>
#include <functional>
#include <string>

namespace vosterly {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Delivers `payload_json` (compact JSON text) as event `name` to every page. The error
    // text is the delivery failure's cause, for callers to append to their own message.
    virtual std::expected<void, std::string> emit_event(const std::string& name,
                                                        const std::string& payload_json) = 0;

    // Asks the host's event loop to end with `code`. Returns false when the request could not
    // be delivered (the caller then exits the process itself).
    virtual bool request_exit(int code) = 0;

    // Runs `task` on the host's worker pool; nobody waits for it.
    virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace vosterly
