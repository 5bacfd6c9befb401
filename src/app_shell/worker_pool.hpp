#pragma once
// A fixed set of worker threads running tasks in the order they were submitted. The hosts
// run asynchronous commands on it (AppHandle::spawn). Tasks are not tracked: nobody waits
// for one, and a task that throws is logged and does not take its worker down.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vosterly {

class WorkerPool {
public:
    // `threads` 0 picks a size from the machine (between 2 and 8 workers).
    explicit WorkerPool(std::size_t threads = 0);

    // Lets the running tasks finish, drops the tasks that have not started, and joins every
    // worker. Must not run on one of the pool's own workers. A host that must not wait for a
    // long task at exit ends the process without destroying the pool.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);

    std::size_t size() const { return workers_.size(); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace vosterly
