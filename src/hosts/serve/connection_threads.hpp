#pragma once
// The threads the loopback host serves requests on: each request whose head has arrived gets a
// thread of its own, up to a cap, instead of waiting for one of a fixed few, so a request that
// takes its time (a scan, a body arriving slowly, an event stream) keeps nobody else waiting.
// A thread left without work for a while ends, so a burst of requests leaves no crowd of idle
// threads behind.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace vosterly::serve {

class ConnectionThreads {
public:
    // At most `most` threads at once; past that, tasks wait in turn for one to be free.
    explicit ConnectionThreads(std::size_t most, std::chrono::milliseconds idle_end = std::chrono::seconds(10));
    ~ConnectionThreads();
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Runs `task` on an idle thread, on a new one, or once a thread is free. False when no thread
    // runs and none could be started, or shutdown() has begun: the task is dropped unrun, and
    // its caller refuses the connection.
    bool enqueue(std::function<void()> task);

    // Runs every task handed over so far, then ends every thread.
    void shutdown();

    // How many threads run now, idle or not.
    std::size_t threads();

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
