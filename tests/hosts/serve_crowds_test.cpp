// vosterly-serve as a whole program beside crowds of tokenless local clients, each crowd on its
// own and all at once: hundreds that ask for the page script and never read it, hundreds that
// read it at 32 KiB a second, and ten thousand that each hold 56 KB of a head that never ends.
// The page's calls are still answered, the host's memory stays bounded while the crowd is there
// and comes back once it has gone, and the reset still ends the host at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app_shell/page_assets.hpp"
#include "helpers/served_program.hpp"
#include "platform/open_file_limit.hpp"
#include "support/client_crowds.hpp"
#include "support/http_client.hpp"
#include "support/temp_home.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;

// A number from the program's /proc/PID/status ("VmRSS" in kB, ...).
long status_value(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    return -1;
}

// The largest of the page's scripts, the file a crowd gains most by holding.
std::string page_script_path() {
    const PageAsset* largest = nullptr;
    for (const PageAsset& asset : page_assets())
        if (asset.path.ends_with(".js") && (!largest || asset.plain_size > largest->plain_size)) largest = &asset;
    return largest ? std::string(largest->path) : std::string("/index.html");
}

// How many of `count` calls of get_tags, one after another, each on a connection of its own,
// failed. How long they take beside a crowd is the machine's as much as the host's: a test
// cannot tell the one from the other, so it asks only that each is answered.
int failed_calls_beside(ServedProgram& serve, int count) {
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        HttpClient client("127.0.0.1", serve.port());
        client.set_read_timeout(30s);
        auto answer = client.post("/ipc/get_tags", {{"X-Vosterly-Token", serve.token()}}, "{}", "application/json");
        if (!answer || answer->status != 200 || answer->body.rfind("{\"ok\":{\"tags\":", 0) != 0) ++failed;
    }
    return failed;
}

constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

class ServeCrowds : public testing::TestWithParam<CrowdSizes> {};

// Before, 300 slow readers made every call fail for as long as they read, 600 that never read
// made calls wait seconds, and 10,000 unfinished heads took the host to 643 MB, of which some
// 500 MB stayed after they closed.
TEST_P(ServeCrowds, PageCallsAreAnsweredAndTheHostStaysSmall) {
    const CrowdSizes sizes = GetParam();
    const int crowd = sizes.never_reading + sizes.slow_readers + sizes.unfinished_heads;
    if (raise_open_file_limit() < crowd + 256) GTEST_SKIP() << "this machine lets a process hold too few descriptors";
    TempHome home;
    ServedProgram serve(home.path().string());
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    const pid_t pid = serve.process().pid();
    ASSERT_EQ(serve.post("get_tags", Json::object()).count("ok"), 1u);
    const long before_kib = status_value(pid, "VmRSS");

    long most_kib = 0;
    {
        ClientCrowd clients(serve.port(), page_script_path(), sizes);
        EXPECT_EQ(clients.opened(), static_cast<std::size_t>(crowd));
        most_kib = std::max(most_kib, status_value(pid, "VmRSS"));
        EXPECT_EQ(failed_calls_beside(serve, 21), 0) << "calls failed beside the crowd";
        most_kib = std::max(most_kib, status_value(pid, "VmRSS"));
        clients.stop();
    }
    if (sanitized) return;  // the sanitizers' own allocators and shadow memory say nothing here
    EXPECT_LT(most_kib, 256 * 1024) << "the host held " << most_kib / 1024 << " MiB beside the crowd";
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    long after_kib = status_value(pid, "VmRSS");
    while (after_kib > before_kib + 64 * 1024 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(200ms);
        after_kib = status_value(pid, "VmRSS");
    }
    EXPECT_LE(after_kib, before_kib + 64 * 1024)
        << "from " << before_kib / 1024 << " MiB the host stayed at " << after_kib / 1024 << " MiB after the crowd left";
    // Still serving.
    EXPECT_EQ(serve.post("get_tags", Json::object()).count("ok"), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachCrowdAndAllAtOnce, ServeCrowds,
                         testing::Values(CrowdSizes{600, 0, 0}, CrowdSizes{0, 300, 0}, CrowdSizes{0, 0, 10'000},
                                         CrowdSizes{600, 300, 10'000}),
                         [](const testing::TestParamInfo<CrowdSizes>& info) {
                             const CrowdSizes& s = info.param;
                             if (s.never_reading && s.slow_readers && s.unfinished_heads) return std::string("AllAtOnce");
                             if (s.never_reading) return std::string("NeverReading");
                             if (s.slow_readers) return std::string("SlowReaders");
                             return std::string("UnfinishedHeads");
                         });

// A client that never takes its answer held the host for 30 to 60 s after the reset had
// answered: the reset ends it at once, whatever its clients do.
TEST(ServeEnding, TheResetEndsTheHostBesideClientsThatNeverRead) {
    TempHome home;
    ServedProgram serve(home.path().string());
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    // The slow readers would take some 12 s to read the script.
    ClientCrowd clients(serve.port(), page_script_path(), CrowdSizes{50, 50, 50});
    const Json answer = serve.post("reset_vosterly", Json::object());
    EXPECT_EQ(answer.count("ok"), 1u) << to_compact_json(answer);
    // The host ends within its grace of a second, long before the crowd would let it go (the
    // slow readers need some 12 s, the others never end); the rest is room for a busy machine.
    auto code = serve.process().wait_exit(10s);
    ASSERT_TRUE(code.has_value()) << "the host was still running 10 s after the reset";
    EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace vosterly::test
