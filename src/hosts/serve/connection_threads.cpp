#include "hosts/serve/connection_threads.hpp"

#include <exception>
#include <string>
#include <system_error>

#include "platform/diagnostics.hpp"

namespace vosterly::serve {

ConnectionThreads::ConnectionThreads(std::size_t most, std::chrono::milliseconds idle_end)
    : most_(most), idle_end_(idle_end) {}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

bool ConnectionThreads::enqueue(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    join_ended(lock);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
    // An idle thread takes it; the idle count drops only once it has woken, so tasks beyond
    // the idle threads get new ones.
    if (tasks_.size() <= idle_) {
        work_ready_.notify_one();
        return true;
    }
    if (threads_.size() >= most_) return true;
    auto self = threads_.emplace(threads_.end());
    try {
        *self = std::thread([this, self] { work(self); });
    } catch (const std::system_error& e) {
        // A place in the list with no thread behind it would never leave it, and shutdown()
        // would wait for it for ever.
        threads_.erase(self);
        log_stderr(std::string("[ERROR] cannot start a thread to serve a request: ") + e.what());
        // With no thread at all, nobody would ever run the task.
        if (threads_.empty()) {
            tasks_.pop_back();
            return false;
        }
    }
    return true;
}

void ConnectionThreads::shutdown() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_ready_.notify_all();
    while (!threads_.empty() || !ended_.empty()) {
        join_ended(lock);
        if (!threads_.empty()) work_ready_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

std::size_t ConnectionThreads::threads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void ConnectionThreads::join_ended(std::unique_lock<std::mutex>& lock) {
    if (ended_.empty()) return;
    std::list<std::thread> ended;
    ended.swap(ended_);
    // Each has left work() or is about to; joining must not hold the lock it may still need.
    lock.unlock();
    for (std::thread& thread : ended) thread.join();
    lock.lock();
}

void ConnectionThreads::work(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                log_stderr(std::string("[ERROR] a connection failed: ") + e.what());
            } catch (...) {
                log_stderr("[ERROR] a connection failed");
            }
            task = nullptr;  // what it holds goes before the lock is taken again
            lock.lock();
            continue;
        }
        if (stopping_) break;
        ++idle_;
        const bool woken = work_ready_.wait_for(lock, idle_end_, [this] { return !tasks_.empty() || stopping_; });
        --idle_;
        if (!woken) break;
    }
    ended_.splice(ended_.end(), threads_, self);
    // shutdown() waits for the last thread to leave.
    work_ready_.notify_all();
}

}  // namespace vosterly::serve
