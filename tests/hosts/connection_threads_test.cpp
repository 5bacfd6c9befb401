// The request threads of the loopback host: a thread per task up to the cap and no more, idle
// threads ending, shutdown() running what is queued, and a task refused, not lost, when no
// thread can start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "helpers/thread_start_failure.hpp"
#include "hosts/serve/connection_threads.hpp"

namespace vosterly::serve {
namespace {

using namespace std::chrono_literals;

// Waits up to a generous time for `done`; the limit keeps a broken build from hanging, it
// measures nothing.
template <typename Done>
bool eventually(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Tasks that hold their thread until let go, counting how many run at once.
class HeldTasks {
public:
    std::function<void()> task() {
        return [this] {
            std::unique_lock lock(mutex_);
            ++running_;
            most_at_once_ = std::max(most_at_once_, running_);
            changed_.notify_all();
            changed_.wait(lock, [this] { return let_go_; });
            --running_;
            ++finished_;
            changed_.notify_all();
        };
    }
    bool wait_running(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return running_ == n; });
    }
    void let_go() {
        std::lock_guard lock(mutex_);
        let_go_ = true;
        changed_.notify_all();
    }
    int running() {
        std::lock_guard lock(mutex_);
        return running_;
    }
    int finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    int most_at_once() {
        std::lock_guard lock(mutex_);
        return most_at_once_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0, finished_ = 0, most_at_once_ = 0;
    bool let_go_ = false;
};

TEST(ConnectionThreads, RunsTasksOnAThreadEachUpToItsCapAndTheRestInTurn) {
    ConnectionThreads threads(3);
    HeldTasks held;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(threads.enqueue(held.task()));
    ASSERT_TRUE(held.wait_running(3));
    // The seven others wait for a thread; none is started for them.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(held.running(), 3);
    EXPECT_EQ(threads.threads(), 3u);
    held.let_go();
    EXPECT_TRUE(eventually([&] { return held.finished() == 10; }));
    EXPECT_EQ(held.most_at_once(), 3);
    EXPECT_LE(threads.threads(), 3u);
}

TEST(ConnectionThreads, AThreadLeftWithoutWorkEndsAndANewOneTakesTheNextTask) {
    ConnectionThreads threads(4, 50ms);
    std::atomic<int> ran{0};
    ASSERT_TRUE(threads.enqueue([&] { ++ran; }));
    ASSERT_TRUE(threads.enqueue([&] { ++ran; }));
    EXPECT_TRUE(eventually([&] { return ran == 2; }));
    EXPECT_TRUE(eventually([&] { return threads.threads() == 0; })) << "idle threads did not end";
    ASSERT_TRUE(threads.enqueue([&] { ++ran; }));
    EXPECT_TRUE(eventually([&] { return ran == 3; }));
}

TEST(ConnectionThreads, ShutdownRunsEveryTaskQueuedThenEndsItsThreads) {
    ConnectionThreads threads(1);
    HeldTasks held;
    std::atomic<int> queued_ran{0};
    ASSERT_TRUE(threads.enqueue(held.task()));
    ASSERT_TRUE(held.wait_running(1));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(threads.enqueue([&] { ++queued_ran; }));
    auto shut = std::async(std::launch::async, [&] { threads.shutdown(); });
    EXPECT_EQ(shut.wait_for(200ms), std::future_status::timeout) << "shutdown() did not wait for the running task";
    held.let_go();
    ASSERT_EQ(shut.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(queued_ran, 5);
    EXPECT_EQ(threads.threads(), 0u);
    // Nothing is taken once it has shut down.
    EXPECT_FALSE(threads.enqueue([&] { ++queued_ran; }));
}

// A thread that could not start used to leave an empty place in the list, which shutdown()
// waited on for ever.
TEST(ConnectionThreads, ATaskNoThreadCanStartForIsRefusedAndShutdownStillEnds) {
    ConnectionThreads threads(4);
    std::atomic<int> ran{0};
    {
        test::ThreadStartFailure no_threads;
        EXPECT_FALSE(threads.enqueue([&] { ++ran; }));
        EXPECT_EQ(threads.threads(), 0u);
    }
    // Threads start again: the next task runs.
    ASSERT_TRUE(threads.enqueue([&] { ++ran; }));
    EXPECT_TRUE(eventually([&] { return ran == 1; }));
    auto shut = std::async(std::launch::async, [&] { threads.shutdown(); });
    EXPECT_EQ(shut.wait_for(20s), std::future_status::ready) << "shutdown() never ended";
    EXPECT_EQ(ran, 1);
}

// With a thread already running, a task whose own thread cannot start waits for that one.
TEST(ConnectionThreads, ATaskWaitsForARunningThreadWhenItsOwnCannotStart) {
    ConnectionThreads threads(4);
    HeldTasks held;
    ASSERT_TRUE(threads.enqueue(held.task()));
    ASSERT_TRUE(held.wait_running(1));
    std::atomic<int> ran{0};
    {
        test::ThreadStartFailure no_threads;
        EXPECT_TRUE(threads.enqueue([&] { ++ran; }));
    }
    EXPECT_EQ(threads.threads(), 1u);
    held.let_go();
    EXPECT_TRUE(eventually([&] { return ran == 1; }));
    auto shut = std::async(std::launch::async, [&] { threads.shutdown(); });
    EXPECT_EQ(shut.wait_for(20s), std::future_status::ready) << "shutdown() never ended";
}

}  // namespace
}  // namespace vosterly::serve
