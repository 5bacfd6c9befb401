#pragma once
// Waiting in a test on what it checks: `done` is asked again and again until it holds. The
// deadline only keeps a broken build from hanging; it measures nothing, and it is generous, since
// the tests run beside each other and beside other work on a busy machine.
#include <chrono>
#include <thread>

namespace vosterly::test {

inline constexpr std::chrono::seconds kPatience{60};

template <typename Done>
bool eventually(Done&& done, std::chrono::milliseconds within = kPatience,
                std::chrono::milliseconds pause = std::chrono::milliseconds(10)) {
    const auto give_up = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) return done();
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace vosterly::test
