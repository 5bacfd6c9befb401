#pragma once
// The events the loopback host sends its pages: every event goes to every open GET /events
// stream. Each stream has a queue of its own, so a slow reader delays nobody else, and the
// queue is bounded, so a reader that falls behind costs the host a few MiB at most:
// - A progress event is a state (how far a scan or an import has come): once a stream is behind
//   (more is queued than it writes at once), one still queued is dropped when a newer one of its
//   name arrives, which takes its place at the end of the queue. A reader that keeps up gets
//   every one.
// - Every other event is kept, in order: a scan's or an import's last progress event (at 100),
//   which ends it, the licences updated, whatever the page sends itself. A stream whose queue
//   still grows past its bound is ended instead: its reader learns that and opens a new one,
//   where an event dropped silently would have left the page waiting for it.
// What a stream gets is thus always the events sent, in the order sent, less replaced states.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vosterly::serve {

class EventHub {
public:
    class Subscription;

    // A stream with more than `behind_bytes` queued is behind; one with more than
    // `most_queued_bytes` queued is ended.
    EventHub(std::size_t behind_bytes, std::size_t most_queued_bytes);

    // A new stream that receives every event sent from now on; nothing when `most_open` streams
    // are open already.
    std::shared_ptr<Subscription> subscribe(std::size_t most_open);

    // Queues one event frame ("event: NAME\ndata: PAYLOAD\n\n") on every open stream.
    void broadcast(const std::string& name, const std::string& payload_json);

    // Wakes every stream so that it ends; nothing is queued afterwards.
    void close();

    std::size_t open_streams();

private:
    const std::size_t behind_bytes_;
    const std::size_t most_queued_bytes_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Subscription>> subscriptions_;
    bool closed_ = false;
};

class EventHub::Subscription {
public:
    // Frames queued so far, back to back in the order sent, from the oldest on and at most
    // `most_bytes` of them (but one frame at least), or nothing when none came within `wait`.
    // `ended` is set once the stream is to end: the hub was closed and the queue is drained, or
    // the stream fell too far behind (what it had queued is dropped).
    std::optional<std::string> next(std::chrono::milliseconds wait, std::size_t most_bytes, bool& ended);

    // The same without waiting: nothing when nothing is queued.
    std::optional<std::string> take(std::size_t most_bytes, bool& ended);

    // Called, on the thread that queues or ends, each time a frame is queued or the stream is
    // to end, so that a writer waiting on no thread of its own can be woken; it must be quick.
    void on_ready(std::function<void()> ready);

    // Whether the stream was ended for falling too far behind.
    bool fell_behind();

private:
    friend class EventHub;
    struct Queued {
        std::shared_ptr<const std::string> frame;
        std::string state_of;  // the event's name when it is a progress state, else empty
    };

    // False when this push has just ended the stream for falling behind.
    bool push(const std::shared_ptr<const std::string>& frame, const std::string& state_of, std::size_t behind_bytes,
              std::size_t most_bytes);
    void end();
    void notify_ready();
    std::optional<std::string> take_locked(std::unique_lock<std::mutex>& lock, std::size_t most_bytes, bool& ended);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::function<void()> on_ready_;
    std::list<Queued> frames_;
    // The newest queued state of each progress event's name, to be replaced by a newer one.
    std::unordered_map<std::string, std::list<Queued>::iterator> queued_states_;
    std::size_t queued_bytes_ = 0;
    bool ended_ = false;
    bool fell_behind_ = false;
};

// The server-sent-events frame of one event.
std::string event_frame(const std::string& name, const std::string& payload_json);

// Whether an event is a state of progress that a newer one of its name replaces: an event
// named "...-progress" whose payload begins {"progress":N with N below 100, as a scan's and a
// licence import's progress events do. At 100 it is the last one of its scan or import (a
// refresh's carries its outcome) and is kept like any other event.
bool is_progress_state(std::string_view name, std::string_view payload_json);

}  // namespace vosterly::serve
