// The worker pool: tasks side by side, a throwing task, and what destroying the pool does with
// running and queued tasks. Every wait is bounded, and each task that waits for another gives up
// at the bound too, so a broken pool fails here with a message instead of hanging until ctest
// stops the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app_shell/worker_pool.hpp"

namespace vosterly {
namespace {

using namespace std::chrono_literals;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Far longer than anything here takes on a loaded machine, far shorter than ctest's limit.
constexpr auto kBound = 30s;

template <typename T>
bool ready_within_bound(const std::future<T>& future, std::chrono::seconds bound = kBound) {
    return future.wait_for(bound) == std::future_status::ready;
}

// Destroys the pool on a thread of its own; the future is ready once that has ended. A
// destruction that never ends is left behind with its thread.
std::future<void> destroy_in_background(std::unique_ptr<WorkerPool> pool) {
    auto destroyed = std::make_shared<std::promise<void>>();
    auto done = destroyed->get_future();
    std::thread([destroyed, pool = std::move(pool)]() mutable {
        pool.reset();
        destroyed->set_value();
    }).detach();
    return done;
}

TEST(WorkerPool, RunsTasksSideBySide) {
    // Each task waits for the other to have started: both see it only when two workers run them
    // at once. A pool running one task at a time lets the first give up at the bound.
    std::promise<bool> a_met, b_met;
    std::atomic<int> started{0};
    auto meet = [&started](std::promise<bool>& met) {
        ++started;
        const auto give_up = std::chrono::steady_clock::now() + kBound;
        while (started < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
        met.set_value(started >= 2);
    };
    auto pool = std::make_unique<WorkerPool>(2);
    EXPECT_EQ(pool->size(), 2u);
    pool->submit([&] { meet(a_met); });
    pool->submit([&] { meet(b_met); });
    auto a = a_met.get_future(), b = b_met.get_future();
    ASSERT_TRUE(ready_within_bound(a, 2 * kBound)) << "the first task never ended";
    ASSERT_TRUE(ready_within_bound(b, 2 * kBound)) << "the second task never ended";
    EXPECT_TRUE(a.get()) << "the second task did not start while the first one ran";
    EXPECT_TRUE(b.get());
    // Both workers now wait for work: destroying the pool must wake them.
    EXPECT_TRUE(ready_within_bound(destroy_in_background(std::move(pool)))) << "destroying the pool with idle workers never ended";
}

TEST(WorkerPool, ThrowingTaskIsLoggedAndLeavesItsWorkerRunning) {
    std::promise<void> thrown, later;
    CaptureStderr();
    auto pool = std::make_unique<WorkerPool>(1);
    pool->submit([&] {
        thrown.set_value();
        throw std::runtime_error("task failed");
    });
    pool->submit([&] { later.set_value(); });
    const bool ran = ready_within_bound(later.get_future());
    const std::string lines = GetCapturedStderr();
    EXPECT_TRUE(ready_within_bound(thrown.get_future())) << "the throwing task never ran";
    EXPECT_TRUE(ran) << "the task after the throwing one never ran on the pool's only worker";
    EXPECT_EQ(lines, "[ERROR] worker task failed: task failed\n");
    EXPECT_TRUE(ready_within_bound(destroy_in_background(std::move(pool)))) << "destroying the pool never ended";
}

// Sets the promise when the last copy of the task holding it is destroyed unrun.
struct SignalOnDrop {
    std::promise<void>* dropped;
    ~SignalOnDrop() { dropped->set_value(); }
};

TEST(WorkerPool, DestructionWaitsForRunningTaskAndDropsQueuedOnes) {
    // What the tasks report, kept alive by whoever ends last: a destruction that never ends is
    // given up on at the bound while its thread goes on.
    struct Shared {
        std::promise<void> started, dropped, saw_drop, release;
        std::atomic<bool> running_finished{false}, queued_ran{false};
    };
    auto shared = std::make_shared<Shared>();
    auto pool = std::make_unique<WorkerPool>(1);
    // The running task waits for the destructor to drop the queued one, says so, and then holds
    // on until the test lets it go (or the bound passes).
    pool->submit([shared, was_dropped = shared->dropped.get_future().share(),
                  released = shared->release.get_future().share()] {
        shared->started.set_value();
        if (was_dropped.wait_for(kBound) != std::future_status::ready) return;
        shared->saw_drop.set_value();
        released.wait_for(kBound);
        shared->running_finished = true;
    });
    auto guard = std::make_shared<SignalOnDrop>(&shared->dropped);
    pool->submit([shared, guard] { shared->queued_ran = true; });
    guard.reset();
    ASSERT_TRUE(ready_within_bound(shared->started.get_future())) << "the first task never started";

    const auto destroyed = destroy_in_background(std::move(pool));
    ASSERT_TRUE(ready_within_bound(shared->saw_drop.get_future())) << "the queued task was not dropped while the first one ran";
    // The running task is held: the destruction cannot have ended unless it left the task behind.
    EXPECT_EQ(destroyed.wait_for(200ms), std::future_status::timeout) << "the destruction did not wait for the running task";
    shared->release.set_value();
    ASSERT_TRUE(ready_within_bound(destroyed)) << "destroying the pool never ended";
    EXPECT_TRUE(shared->running_finished);
    EXPECT_FALSE(shared->queued_ran) << "the queued task ran";
}

}  // namespace
}  // namespace vosterly
