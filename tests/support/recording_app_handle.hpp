#pragma once
// An app handle for tests: records what command bodies ask of the host, in order.
//
//   RecordingAppHandle app;
//   app.fail_event("scan-progress", "window closed");   // that event's delivery fails
//   app.refuse_exit();                                   // request_exit answers false
//   ... run a command with &app ...
//   app.wait_for_tasks();                                // every spawned task has ended
//   app.events(), app.delivered_payloads("scan-progress"), app.exit_requests()
//
// spawn() runs each task on a real thread of its own, so asynchronous commands really run
// beside the test; the destructor waits for them.
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_interface/app_handle.hpp"
#include "text/json.hpp"

namespace vosterly::test {

struct RecordedEvent {
    std::string name;
    std::string payload_json;  // the compact JSON text as the body handed it over
    bool delivered = true;     // false when the delivery was made to fail
};

class RecordingAppHandle : public AppHandle {
public:
    RecordingAppHandle() = default;
    ~RecordingAppHandle() override;
    RecordingAppHandle(const RecordingAppHandle&) = delete;
    RecordingAppHandle& operator=(const RecordingAppHandle&) = delete;

    std::expected<void, std::string> emit_event(const std::string& name, const std::string& payload_json) override;
    bool request_exit(int code) override;
    void spawn(std::function<void()> task) override;

    // From now on every delivery of event `name` fails with `error` (still recorded, with
    // delivered false).
    void fail_event(const std::string& name, const std::string& error);
    // From now on request_exit is recorded but answers false (the request could not be delivered).
    void refuse_exit();

    // Every emit_event call, in call order.
    std::vector<RecordedEvent> events() const;
    // The parsed payloads of the delivered events named `name`, in order.
    std::vector<Json> delivered_payloads(const std::string& name) const;
    // The codes of every request_exit call, in order.
    std::vector<int> exit_requests() const;
    // How many tasks spawn() has started so far.
    std::size_t tasks_spawned() const;

    // Waits until every task started through spawn() has ended, also tasks started by tasks.
    void wait_for_tasks();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    std::map<std::string, std::string> failing_events_;
    std::vector<int> exit_requests_;
    bool exit_refused_ = false;
    std::vector<std::thread> running_;
    std::size_t spawned_ = 0;
};

}  // namespace vosterly::test
