#include "hosts/serve/event_stream.hpp"

#include <algorithm>

namespace vosterly::serve {

std::string event_frame(const std::string& name, const std::string& payload_json) {
    // Compact JSON has no line breaks, and event names with one are refused before they get
    // here, so one frame can never read as two.
    return "event: " + name + "\ndata: " + payload_json + "\n\n";
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe(std::size_t most_open) {
    auto subscription = std::make_shared<Subscription>();
    std::lock_guard lock(mutex_);
    if (closed_) {
        subscription->end();
        return subscription;
    }
    std::erase_if(subscriptions_, [](const auto& weak) { return weak.expired(); });
    if (subscriptions_.size() >= most_open) return nullptr;
    subscriptions_.push_back(subscription);
    return subscription;
}

void EventHub::broadcast(const std::string& name, const std::string& payload_json) {
    const std::string frame = event_frame(name, payload_json);
    std::lock_guard lock(mutex_);
    if (closed_) return;
    for (const auto& weak : subscriptions_)
        if (auto subscription = weak.lock()) subscription->push(frame);
}

void EventHub::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& weak : subscriptions_)
        if (auto subscription = weak.lock()) subscription->end();
    subscriptions_.clear();
}

std::size_t EventHub::open_streams() {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        subscriptions_.begin(), subscriptions_.end(), [](const auto& weak) { return !weak.expired(); }));
}

void EventHub::Subscription::push(std::string frame) {
    {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(frame));
    }
    ready_.notify_one();
}

void EventHub::Subscription::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ready_.notify_all();
}

std::optional<std::string> EventHub::Subscription::next(std::chrono::milliseconds wait, bool& ended) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, wait, [&] { return !frames_.empty() || ended_; });
    if (!frames_.empty()) {
        // Everything queued goes out in one write: a scan sends tens of thousands of events,
        // and a write and a wake-up for each cost more than the scan's own work.
        std::deque<std::string> queued;
        queued.swap(frames_);
        lock.unlock();
        std::size_t size = 0;
        for (const std::string& frame : queued) size += frame.size();
        std::string frames;
        frames.reserve(size);
        for (const std::string& frame : queued) frames += frame;
        ended = false;
        return frames;
    }
    ended = ended_;
    return std::nullopt;
}

}  // namespace vosterly::serve
