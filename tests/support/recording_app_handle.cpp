/*
 * Records what command bodies ask of the host, under one mutex, and runs spawned tasks on threads
 * that stay in running_ until wait_for_tasks joins them. The destructor calls wait_for_tasks, so
 * no spawned thread outlives the handle it may call back into.
 */
#include "support/recording_app_handle.hpp"

namespace vosterly::test {

RecordingAppHandle::~RecordingAppHandle() { wait_for_tasks(); }

std::expected<void, std::string> RecordingAppHandle::emit_event(const std::string& name,
                                                                const std::string& payload_json) {
    std::lock_guard lock(mutex_);
    auto failing = failing_events_.find(name);
    // An event counts as delivered unless fail_event named it; either way it is recorded before
    // the answer goes back.
    bool delivered = failing == failing_events_.end();
    events_.push_back({name, payload_json, delivered});
    if (!delivered) return std::unexpected(failing->second);
    return {};
}

bool RecordingAppHandle::request_exit(int code) {
    std::lock_guard lock(mutex_);
    exit_requests_.push_back(code);
    return !exit_refused_;
}

void RecordingAppHandle::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    ++spawned_;
    // The thread starts here while the lock is held, so a task that calls back into the handle
    // waits until spawn returns.
    running_.emplace_back(std::move(task));
}

void RecordingAppHandle::fail_event(const std::string& name, const std::string& error) {
    std::lock_guard lock(mutex_);
    failing_events_[name] = error;
}

void RecordingAppHandle::refuse_exit() {
    std::lock_guard lock(mutex_);
    exit_refused_ = true;
}

std::vector<RecordedEvent> RecordingAppHandle::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<Json> RecordingAppHandle::delivered_payloads(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> payloads;
    for (const RecordedEvent& event : events_) {
        // Failed deliveries are left out here, although events() still lists them.
        if (event.delivered && event.name == name) payloads.push_back(Json::parse(event.payload_json));
    }
    return payloads;
}

std::vector<int> RecordingAppHandle::exit_requests() const {
    std::lock_guard lock(mutex_);
    return exit_requests_;
}

std::size_t RecordingAppHandle::tasks_spawned() const {
    std::lock_guard lock(mutex_);
    return spawned_;
}

void RecordingAppHandle::wait_for_tasks() {
    // Joined outside the lock: a running task may spawn another one meanwhile, which the
    // next round picks up.
    for (;;) {
        std::vector<std::thread> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(running_);
        }
        if (batch.empty()) return;
        for (std::thread& thread : batch) thread.join();
    }
}

}  // namespace vosterly::test
