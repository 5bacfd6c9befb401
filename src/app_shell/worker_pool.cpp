/*
 * Runs submitted tasks on a fixed set of threads that share one mutex-guarded FIFO queue and one
 * condition variable. submit appends a task and wakes one worker. Each worker waits until there is
 * work or the pool is stopping, takes the front task, and runs it outside the lock. Destruction
 * sets the stopping flag, empties the queue and wakes every worker, and each worker exits once its
 * current task ends.
 */
#include "app_shell/worker_pool.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/diagnostics.hpp"

namespace vosterly {

WorkerPool::WorkerPool(std::size_t threads) {
    if (threads == 0) {
        // hardware_concurrency returns 0 when the count is unknown, which clamps to 2 workers; a
        // 16-thread machine gets 8.
        threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
    }
    workers_.reserve(threads);
    // Every member that work() touches is declared before workers_, so it is already initialised
    // when each thread starts.
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    // Dropped tasks are destroyed outside the lock: their captures may do anything.
    dropped.clear();
    for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // Once stopping has begun, a submitted task is dropped without notice.
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping is checked before the queue, so a woken worker exits instead of taking more
            // work.
            if (stopping_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            // The task runs unlocked, so other workers keep going and the task itself may call
            // submit.
            task();
        } catch (const std::exception& e) {
            log_stderr(std::string("[ERROR] worker task failed: ") + e.what());
        } catch (...) {
            log_stderr("[ERROR] worker task failed");
        }
    }
}

}  // namespace vosterly
