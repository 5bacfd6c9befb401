#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include "lib/worker_pool.hpp"

namespace vosterly {
namespace {

TEST(WorkerPool, RunsTasksSideBySide) {
    // Both tasks wait for each other: they finish only when two workers run them at once.
    WorkerPool pool(2);
    std::barrier meet(2);
    std::promise<void> a_done, b_done;
    pool.submit([&] { meet.arrive_and_wait(); a_done.set_value(); });
    pool.submit([&] { meet.arrive_and_wait(); b_done.set_value(); });
    a_done.get_future().get();
    b_done.get_future().get();
}

TEST(WorkerPool, ThrowingTaskLeavesItsWorkerRunning) {
    WorkerPool pool(1);
    pool.submit([] { throw std::runtime_error("task failed"); });
    std::promise<void> later;
    pool.submit([&] { later.set_value(); });
    later.get_future().get();
}

// Sets the promise when the last copy of the task holding it is destroyed unrun.
struct SignalOnDrop {
    std::promise<void>* dropped;
    ~SignalOnDrop() { dropped->set_value(); }
};

TEST(WorkerPool, DestructionWaitsForRunningTaskAndDropsQueuedOnes) {
    std::promise<void> started;
    std::promise<void> dropped;
    std::future<void> was_dropped = dropped.get_future();
    std::atomic<bool> running_finished{false};
    std::atomic<bool> queued_ran{false};
    {
        WorkerPool pool(1);
        // The running task ends only once the queued one has been dropped by the destructor,
        // so the destructor must both drop it and then wait for this one.
        pool.submit([&] {
            started.set_value();
            if (was_dropped.wait_for(std::chrono::seconds(30)) == std::future_status::ready) running_finished = true;
        });
        auto guard = std::make_shared<SignalOnDrop>(&dropped);
        pool.submit([&, guard] { queued_ran = true; });
        guard.reset();
        started.get_future().get();
    }
    EXPECT_TRUE(running_finished);
    EXPECT_FALSE(queued_ran);
}

}  // namespace
}  // namespace vosterly
