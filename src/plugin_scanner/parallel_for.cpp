/*
 * Hands out indices from one shared atomic counter to a pool of threads that includes the caller,
 * keeps the first exception under a mutex and rethrows it once every thread has joined.
 */
#include "plugin_scanner/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vosterly {

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn) {
    constexpr std::size_t kMaxThreads = 8;
    constexpr std::size_t kItemsPerThread = 4;  // below this a thread costs more than it saves
    const std::size_t hardware = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    // For example, 10 items give at most 10 / 4 = 2 threads, while 7 give 1 and run on the calling
    // thread alone.
    const std::size_t threads = std::min({kMaxThreads, hardware, count / kItemsPerThread});
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) fn(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto worker = [&] {
        while (true) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            try {
                fn(i);
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
                // Pushing the counter to the end makes every other worker stop at its next fetch.
                next.store(count);
                return;
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        pool.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
        worker();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vosterly
