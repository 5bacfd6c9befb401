// vosterly-serve as a whole program beside crowds of tokenless local clients
// (support/client_crowds.hpp): hundreds that ask for the page script and never read it,
// hundreds that read it at 32 KiB a second, ten thousand that each hold 56 KB of a head that
// never ends, all three at once, sixteen thousand idle ones, a thousand that send on and on
// after their refusals, and, with few descriptors, thousands that never read with a next
// request behind the first. The page's calls are still answered, the host's memory stays
// bounded while the crowd is there and comes back once it has gone, and the reset still ends
// the host at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app_shell/page_assets.hpp"
#include "helpers/process_status.hpp"
#include "helpers/served_program.hpp"
#include "platform/open_file_limit.hpp"
#include "support/client_crowds.hpp"
#include "support/http_client.hpp"
#include "support/temp_home.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;

// The largest of the page's scripts, the file a crowd gains most by holding.
std::string page_script_path() {
    const PageAsset* largest = nullptr;
    for (const PageAsset& asset : page_assets())
        if (asset.path.ends_with(".js") && (!largest || asset.plain_size > largest->plain_size)) largest = &asset;
    return largest ? std::string(largest->path) : std::string("/index.html");
}

constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// A call not answered within this long, connecting included, has failed: far longer than a
// call takes on a busy machine, but for the sanitizers, and far shorter than a crowd can hold
// a host that keeps what it should let go.
constexpr auto call_patience = sanitized ? 30s : 10s;

// How many of `count` calls of get_tags, one after another, each on a connection of its own,
// failed. How long they take beside a crowd is the machine's as much as the host's (the
// connection bench reports it); a test asks only that each is answered within the patience.
int failed_calls_beside(ServedProgram& serve, int count) {
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        HttpClient client("127.0.0.1", serve.port());
        client.set_read_timeout(call_patience);
        const auto start = std::chrono::steady_clock::now();
        auto answer = client.post("/ipc/get_tags", {{"X-Vosterly-Token", serve.token()}}, "{}", "application/json");
        if (!answer || answer->status != 200 || answer->body.rfind("{\"ok\":{\"tags\":", 0) != 0 ||
            std::chrono::steady_clock::now() - start > call_patience)
            ++failed;
    }
    return failed;
}

struct Crowd {
    const char* name;
    CrowdSizes sizes;
    long host_descriptors = 0;  // the host's descriptor limit, when it is to have few
};

void PrintTo(const Crowd& crowd, std::ostream* out) { *out << crowd.name; }

class ServeCrowds : public testing::TestWithParam<Crowd> {};

// Before, 300 slow readers made every call fail for as long as they read, 600 that never read
// made calls wait seconds, and 10,000 unfinished heads took the host to 643 MB, of which some
// 500 MB stayed after they closed. Then, 16,000 idle connections took it past 256 MB (each with
// a read buffer prepared and counted as nothing), clients sending on after their refusals had
// the host read all of it while calls waited, and with 3,000 descriptors as many clients that
// never read their answers held every one, with calls waiting for them to time out.
TEST_P(ServeCrowds, PageCallsAreAnsweredAndTheHostStaysSmall) {
    const CrowdSizes sizes = GetParam().sizes;
    const int crowd = sizes.held();
    if (raise_open_file_limit() < crowd + 256) GTEST_SKIP() << "this machine lets a process hold too few descriptors";
    TempHome home;
    ServedProgram serve(home.path().string(), GetParam().host_descriptors);
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    const pid_t pid = serve.process().pid();
    ASSERT_EQ(serve.post("get_tags", Json::object()).count("ok"), 1u);
    const long before_kib = status_value(pid, "VmRSS");

    long most_kib = 0;
    {
        ClientCrowd clients(serve.port(), page_script_path(), sizes);
        EXPECT_EQ(clients.opened(), static_cast<std::size_t>(crowd));
        most_kib = std::max(most_kib, status_value(pid, "VmRSS"));
        // Idle clients are held through the host's closing of them and their opening again, as
        // a hostile program would hold them: the host has served each of them twice. Clients that
        // send on after their refusal are ended by the host too, and open again the same way.
        const std::size_t ended_by_host = static_cast<std::size_t>(sizes.idle + sizes.refused_then_flooding);
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (clients.reopened() < ended_by_host && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(200ms);
            most_kib = std::max(most_kib, status_value(pid, "VmRSS"));
        }
        EXPECT_GE(clients.reopened(), ended_by_host) << "the host kept idle or refused clients open";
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

INSTANTIATE_TEST_SUITE_P(
    EachCrowdAndAllAtOnce, ServeCrowds,
    testing::Values(Crowd{"NeverReading", {.never_reading = 600}}, Crowd{"SlowReaders", {.slow_readers = 300}},
                    Crowd{"UnfinishedHeads", {.unfinished_heads = 10'000}},
                    Crowd{"AllAtOnce", {.never_reading = 600, .slow_readers = 300, .unfinished_heads = 10'000}},
                    Crowd{"Idle", {.idle = 16'000}},
                    Crowd{"SendingOnAfterRefusals", {.refused_then_flooding = 1'200}},
                    Crowd{"NeverReadingWithFewDescriptors", {.never_reading_with_next_head = 3'000}, 3'000}),
    [](const testing::TestParamInfo<Crowd>& info) { return std::string(info.param.name); });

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
