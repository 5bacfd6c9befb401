#include "hosts/serve/event_stream.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "platform/diagnostics.hpp"

namespace vosterly::serve {

std::string event_frame(const std::string& name, const std::string& payload_json) {
    // Compact JSON has no line breaks, and event names with one are refused before they get
    // here, so one frame can never read as two.
    return "event: " + name + "\ndata: " + payload_json + "\n\n";
}

bool is_progress_state(std::string_view name, std::string_view payload_json) {
    constexpr std::string_view suffix = "-progress";
    constexpr std::string_view start = "{\"progress\":";
    if (!name.ends_with(suffix) || !payload_json.starts_with(start)) return false;
    const std::string_view digits = payload_json.substr(start.size());
    const std::size_t count = std::min(digits.find_first_not_of("0123456789"), digits.size());
    // Anything but a plain number below 100 is kept: only what is surely a state may go.
    if (count == 0 || count > 2 || count == digits.size()) return false;
    return digits[count] == ',' || digits[count] == '}';
}

EventHub::EventHub(std::size_t behind_bytes, std::size_t most_queued_bytes)
    : behind_bytes_(behind_bytes), most_queued_bytes_(most_queued_bytes) {}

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
    // One frame for every stream: sixteen slow readers hold one copy of what they have not read.
    const auto frame = std::make_shared<const std::string>(event_frame(name, payload_json));
    const std::string state_of = is_progress_state(name, payload_json) ? name : std::string();
    std::size_t ended = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        for (const auto& weak : subscriptions_) {
            if (auto subscription = weak.lock(); subscription && !subscription->push(frame, state_of, behind_bytes_, most_queued_bytes_))
                ++ended;
        }
    }
    if (ended > 0) {
        log_stderr(fmt::format("[WARNING] ended {} event stream(s) whose reader fell more than {} MiB behind",
                               ended, most_queued_bytes_ / (1024 * 1024)));
    }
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

bool EventHub::Subscription::push(const std::shared_ptr<const std::string>& frame, const std::string& state_of,
                                  std::size_t behind_bytes, std::size_t most_bytes) {
    bool fell_behind_now = false;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return true;
        if (!state_of.empty() && queued_bytes_ > behind_bytes) {
            if (auto older = queued_states_.find(state_of); older != queued_states_.end()) {
                queued_bytes_ -= older->second->frame->size();
                frames_.erase(older->second);
                queued_states_.erase(older);
            }
        }
        frames_.push_back(Queued{frame, state_of});
        queued_bytes_ += frame->size();
        if (!state_of.empty()) queued_states_.insert_or_assign(state_of, std::prev(frames_.end()));
        if (queued_bytes_ > most_bytes) {
            frames_.clear();
            queued_states_.clear();
            queued_bytes_ = 0;
            ended_ = true;
            fell_behind_ = fell_behind_now = true;
        }
    }
    ready_.notify_one();
    notify_ready();
    return !fell_behind_now;
}

bool EventHub::Subscription::fell_behind() {
    std::lock_guard lock(mutex_);
    return fell_behind_;
}

void EventHub::Subscription::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ready_.notify_all();
    notify_ready();
}

void EventHub::Subscription::on_ready(std::function<void()> ready) {
    std::lock_guard lock(mutex_);
    on_ready_ = std::move(ready);
}

void EventHub::Subscription::notify_ready() {
    // Under the lock, so that it is never called once replaced; it only posts a wake-up.
    std::lock_guard lock(mutex_);
    if (on_ready_) on_ready_();
}

std::optional<std::string> EventHub::Subscription::next(std::chrono::milliseconds wait, std::size_t most_bytes,
                                                        bool& ended) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, wait, [&] { return !frames_.empty() || ended_; });
    return take_locked(lock, most_bytes, ended);
}

std::optional<std::string> EventHub::Subscription::take(std::size_t most_bytes, bool& ended) {
    std::unique_lock lock(mutex_);
    return take_locked(lock, most_bytes, ended);
}

std::optional<std::string> EventHub::Subscription::take_locked(std::unique_lock<std::mutex>& lock,
                                                               std::size_t most_bytes, bool& ended) {
    if (frames_.empty()) {
        ended = ended_;
        return std::nullopt;
    }
    // What is queued goes out in few writes: a scan sends tens of thousands of events, and a
    // write and a wake-up for each cost more than the scan's own work. What is left stays
    // queued, where a newer state can still replace it.
    std::vector<std::shared_ptr<const std::string>> taken;
    std::size_t size = 0;
    while (!frames_.empty() && (taken.empty() || size + frames_.front().frame->size() <= most_bytes)) {
        Queued& front = frames_.front();
        size += front.frame->size();
        if (!front.state_of.empty()) {
            // The newest of its name may be further back, still to be replaced.
            auto newest = queued_states_.find(front.state_of);
            if (newest != queued_states_.end() && newest->second == frames_.begin()) queued_states_.erase(newest);
        }
        taken.push_back(std::move(front.frame));
        frames_.pop_front();
    }
    queued_bytes_ -= size;
    lock.unlock();
    std::string frames;
    frames.reserve(size);
    for (const auto& frame : taken) frames += *frame;
    ended = false;
    return frames;
}

}  // namespace vosterly::serve
