#pragma once
// The events the loopback host sends its pages: every event goes to every open
// GET /events stream. Each stream has its own queue, so a slow reader delays nobody else.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vosterly::serve {

class EventHub {
public:
    class Subscription;

    // A new stream that receives every event sent from now on; nothing when `most_open` streams
    // are open already.
    std::shared_ptr<Subscription> subscribe(std::size_t most_open);

    // Queues one event frame ("event: NAME\ndata: PAYLOAD\n\n") on every open stream.
    void broadcast(const std::string& name, const std::string& payload_json);

    // Wakes every stream so that it ends; nothing is queued afterwards.
    void close();

    std::size_t open_streams();

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Subscription>> subscriptions_;
    bool closed_ = false;
};

class EventHub::Subscription {
public:
    // Every frame queued so far, back to back in the order sent, or nothing when none came
    // within `wait`. `ended` is set once the hub is closed and the queue is drained.
    std::optional<std::string> next(std::chrono::milliseconds wait, bool& ended);

private:
    friend class EventHub;
    void push(std::string frame);
    void end();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> frames_;
    bool ended_ = false;
};

// The server-sent-events frame of one event.
std::string event_frame(const std::string& name, const std::string& payload_json);

}  // namespace vosterly::serve
