#pragma once
// A helper thread of a scan whose failure (an exception: memory that ran out, say) becomes the
// scan's own once it is joined, rather than the end of the program.
#include <exception>
#include <functional>
#include <thread>
#include <utility>

namespace vosterly {

class BesideThread {
public:
    explicit BesideThread(std::function<void()> work)
        : thread_([this, work = std::move(work)] {
              try {
                  work();
              } catch (...) {
                  failure_ = std::current_exception();
              }
          }) {}
    // Waits for the work; an exception it ended with is thrown here.
    void join() {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    // The work's failure, once joined, kept for later instead of thrown.
    std::exception_ptr join_keeping_failure() {
        if (thread_.joinable()) thread_.join();
        return std::exchange(failure_, nullptr);
    }

private:
    std::exception_ptr failure_;
    std::jthread thread_;  // last: joined (by its destructor) before the failure goes
};

}  // namespace vosterly
