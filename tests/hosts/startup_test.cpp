// Start-up builds the context on a thread of its own with an 8 MiB stack, and stops the
// program with status 101 when that fails.
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "app_shell/startup.hpp"

namespace vosterly {
namespace {

// The callback records facts about its own thread into locals captured by reference, which are
// checked only after build_context_on_startup_thread has returned the context.
TEST(Startup, BuildsTheContextOnAThreadWithAnEightMebibyteStack) {
    const pthread_t caller = pthread_self();
    std::size_t stack_size = 0;
    bool on_other_thread = false;
    AppContext context = build_context_on_startup_thread([&] {
        // pthread_equal is nonzero for the same thread, so this is true only when the callback
        // runs off the test's thread.
        on_other_thread = !pthread_equal(pthread_self(), caller);
        pthread_attr_t attributes;
        // If pthread_getattr_np fails, stack_size stays 0 and the check below fails.
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stack_size);
            pthread_attr_destroy(&attributes);
        }
        return build_app_context();
    });
    EXPECT_TRUE(on_other_thread);
    // 8 × 1024 × 1024 = 8,388,608 bytes.
    EXPECT_EQ(stack_size, 8u * 1024 * 1024);
    EXPECT_EQ(context.identity.product_name, "Vosterly");
}

TEST(Startup, AFailingContextBuildStopsWithStatus101) {
    // EXPECT_EXIT runs this in a child process, so exiting with 101 ends only the child; the
    // message is matched as a regular expression against its standard error.
    EXPECT_EXIT(build_context_on_startup_thread(
                    []() -> AppContext { throw std::runtime_error("bad configuration"); }),
                testing::ExitedWithCode(101),
                "failed to create the generated application context: bad configuration");
}

TEST(Startup, FatalStopWritesItsMessageAndEndsWith101) {
    EXPECT_EXIT(fatal_stop("running the application failed: no display"),
                testing::ExitedWithCode(101), "running the application failed: no display");
}

}  // namespace
}  // namespace vosterly
