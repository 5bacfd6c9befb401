#pragma once
// The loopback host's connections each get a thread of their own, up to a cap, instead of
// waiting for one of a fixed few: a client that holds its connection open, for as long as its
// request may take to arrive, then keeps nobody else waiting. A thread left without work for
// a while ends, so a burst of connections leaves no crowd of idle threads behind.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace vosterly::serve {

class ConnectionThreads : public httplib::TaskQueue {
public:
    // At most `most` threads at once; past that, connections wait in turn for one to be free.
    explicit ConnectionThreads(std::size_t most, std::chrono::milliseconds idle_end = std::chrono::seconds(10));
    ~ConnectionThreads() override;

    // The server hands each accepted connection over here.
    void enqueue(std::function<void()> task) override;

    // Runs every task handed over so far, then ends every thread. Called by the server once it
    // has stopped accepting connections.
    void shutdown() override;

private:
    void work(std::list<std::thread>::iterator self);
    void join_ended(std::unique_lock<std::mutex>& lock);

    const std::size_t most_;
    const std::chrono::milliseconds idle_end_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::deque<std::function<void()>> tasks_;
    std::list<std::thread> threads_;
    std::list<std::thread> ended_;  // threads that have left work(), to be joined
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace vosterly::serve
