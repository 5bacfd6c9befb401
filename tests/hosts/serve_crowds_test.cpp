// vosterly-serve as a whole program beside crowds of tokenless local clients
// (support/client_crowds.hpp): hundreds that ask for the page script and never read it,
// hundreds that read it at 32 KiB a second, ten thousand that each hold 56 KB of a head that
// never ends, all three at once, sixteen thousand idle ones, a thousand that send on and on
// after their refusals, and, with few descriptors, thousands that never read with a next
// request behind the first, and heads of thousands of short lines. The page's calls are still
// answered, the host's memory stays bounded while the crowd is there and comes back once it has
// gone, and the reset still ends the host at once. With few descriptors, beside a churn of
// connections the host ends for room, the page's files and answers arrive whole and the host's
// own work (the database, a scan, an export) goes on, even when its limit is lowered while it
// runs; and a reader that does not read leaves little of its answer with the kernel.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_shell/page_assets.hpp"
#include "helpers/process_status.hpp"
#include "helpers/served_program.hpp"
#include "platform/open_file_limit.hpp"
#include "helpers/raw_connection.hpp"
#include "support/client_crowds.hpp"
#include "support/eventually.hpp"
#include "support/http_client.hpp"
#include "support/temp_home.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;

// The largest of the page's scripts, the file a crowd gains most by holding.
const PageAsset& page_script() {
    const PageAsset* largest = nullptr;
    for (const PageAsset& asset : page_assets())
        if (asset.path.ends_with(".js") && (!largest || asset.plain_size > largest->plain_size)) largest = &asset;
    return largest ? *largest : page_assets().front();
}

std::string page_script_path() { return std::string(page_script().path); }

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

// Whether an answer is the one get_tags gives: 200 and the tags.
bool is_the_tags(int status, const std::string& body) { return status == 200 && body.starts_with("{\"ok\":{\"tags\":"); }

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
        if (!answer || !is_the_tags(answer->status, answer->body) || std::chrono::steady_clock::now() - start > call_patience)
            ++failed;
    }
    return failed;
}

// How many of `count` tokened get_tags calls, each on a connection of its own whose client
// waits `pause` between its connect and its request, as a page on a busy machine may, failed.
int failed_calls_sent_late(ServedProgram& serve, int count, std::chrono::milliseconds pause) {
    const std::string body = "{}";
    const std::string request = "POST /ipc/get_tags HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(serve.port()) +
                                "\r\nX-Vosterly-Token: " + serve.token() +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        RawConnection connection(serve.port());
        std::this_thread::sleep_for(pause);
        const auto answer = connection.connected() && connection.send(request)
                                ? connection.read_answer(std::chrono::duration_cast<std::chrono::milliseconds>(call_patience))
                                : std::nullopt;
        if (!answer || !is_the_tags(answer->status, answer->body)) ++failed;
    }
    return failed;
}

struct Crowd {
    const char* name;
    CrowdSizes sizes;
    long host_descriptors = 0;  // the host's descriptor limit, when it is to have few
    // Whether all the crowd holds counts against the bound on what connections hold (48 MiB),
    // so that the host stays within that of where it started.
    bool within_the_held_bound = false;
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
        // How many of the crowd's connects succeed is the machine's (a busy one refuses a few of
        // ten thousand); what the host promises is the page's calls and its own memory.
        ClientCrowd clients(serve.port(), page_script_path(), sizes);
        ASSERT_GT(clients.opened(), 0u);
        most_kib = std::max(most_kib, status_value(pid, "VmRSS"));
        // Idle clients are held through the host's closing of them and their opening again, as
        // a hostile program would hold them: the host has served each of them twice. Clients that
        // send on after their refusal are ended by the host too, and open again the same way.
        const std::size_t ended_by_host = std::min(
            clients.opened(), static_cast<std::size_t>(sizes.idle + sizes.refused_then_flooding));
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
    if (GetParam().within_the_held_bound) {
        // The bound, and room for the host's own bookkeeping of the connections.
        EXPECT_LT(most_kib, before_kib + (48 + 16) * 1024)
            << "from " << before_kib / 1024 << " MiB the host held " << most_kib / 1024 << " MiB beside the crowd";
    }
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
                    Crowd{"NeverReadingWithFewDescriptors", {.never_reading_with_next_head = 3'000}, 3'000, true},
                    // 16 KB of a next head behind each of 5,000 unread answers, 80 MB of heads, and
                    // a crowd that comes and goes within a second, between two of the host's
                    // looks at what it holds.
                    Crowd{"NeverReadingWithNextHeads", {.never_reading_with_next_head = 5'000}},
                    // Each such head held the parser's fields, many times its bytes, uncounted.
                    Crowd{"HeadsOfManyShortLines", {.many_line_heads = 300}, 600, true}),
    [](const testing::TestParamInfo<Crowd>& info) { return std::string(info.param.name); });

// What each of the host's connections holds in the kernel unsent or untaken, read from the
// kernel's table of TCP sockets: those whose own end is the host's port, the listening one
// aside.
std::vector<std::size_t> host_send_queues(int port) {
    char own_port[8];
    std::snprintf(own_port, sizeof own_port, ":%04X", port);
    std::vector<std::size_t> queues;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queued;
        fields >> slot >> local >> remote >> state >> queued;
        if (!local.ends_with(own_port) || state == "0A") continue;
        queues.push_back(std::stoul(queued.substr(0, queued.find(':')), nullptr, 16));
    }
    return queues;
}

// Whether `received` is an answer of 200 with the whole of the page's script.
::testing::AssertionResult is_the_whole_script(const std::string& received) {
    const std::size_t head_end = received.find("\r\n\r\n");
    if (head_end == std::string::npos) return ::testing::AssertionFailure() << "no head in " << received.size() << " bytes";
    const std::string head = received.substr(0, head_end);
    if (!head.starts_with("HTTP/1.1 200 ")) return ::testing::AssertionFailure() << head;
    const std::string expected_length = "Content-Length: " + std::to_string(page_script().plain_size) + "\r\n";
    if (received.find(expected_length) > head_end) return ::testing::AssertionFailure() << head;
    const std::size_t body = received.size() - head_end - 4;
    if (body != page_script().plain_size)
        return ::testing::AssertionFailure() << body << " of " << page_script().plain_size << " bytes of the script";
    return ::testing::AssertionSuccess();
}

// Whether the host's own work goes on: a full scan and an export into `home` are answered, and
// answered ok.
::testing::AssertionResult scans_and_exports(ServedProgram& serve, const TempHome& home) {
    const std::optional<Json> scanned = serve.call("scan_plugins", {{"forceRescan", true}});
    if (!scanned) return ::testing::AssertionFailure() << "the scan was not answered";
    if (!scanned->contains("ok")) return ::testing::AssertionFailure() << to_compact_json(*scanned);
    const std::optional<Json> exported = serve.call(
        "save_csv_to_path", {{"content", "a,b\n1,2\n"}, {"path", home.path().string()}, {"filename", "list.csv"}});
    if (!exported) return ::testing::AssertionFailure() << "the export was not answered";
    if (!exported->contains("ok")) return ::testing::AssertionFailure() << to_compact_json(*exported);
    return ::testing::AssertionSuccess();
}

// Every accept of the churn below ended the connection spare longest, and an answer being
// written counted as spare: the page's script and call answers were cut short. Then a call whose
// client had connected but not yet sent its request was, to the host, one more of the idle
// crowd, and was ended within milliseconds (1 or 2 of 10 calls failed on a loaded machine).
// With 400 descriptors the host holds some 144 connections, and 300 idle clients opened again
// as soon as they are ended keep it making room; the script is read 32 KiB at a time, the host
// having ended some of the crowd between two of them.
TEST(ServeRoom, ThePageIsServedWholeBesideAChurnOfConnectionsEndedForRoom) {
    if (raise_open_file_limit() < 1'000) GTEST_SKIP() << "this machine lets a process hold too few descriptors";
    TempHome home;
    ServedProgram serve(home.path().string(), 400);
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    ClientCrowd clients(serve.port(), page_script_path(), CrowdSizes{.idle = 300, .opened_and_reset = 10});
    ASSERT_TRUE(eventually([&] { return clients.reopened() >= 300; })) << "the host made no room";
    constexpr std::size_t reading_step = 32 * 1024;
    const std::string request =
        "GET " + page_script_path() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(serve.port()) + "\r\n\r\n";
    for (int reader = 0; reader < 2; ++reader) {
        RawConnection connection(serve.port(), 4096);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(request));
        std::string received;
        while (received.size() < page_script().plain_size + 64 && !is_the_whole_script(received)) {
            auto piece = connection.read_some(call_patience);
            if (!piece) break;
            const std::size_t before = received.size();
            received += *piece;
            if (received.size() / reading_step == before / reading_step) continue;
            const std::size_t churned = clients.reopened();
            ASSERT_TRUE(eventually([&] { return clients.reopened() > churned; }));
        }
        EXPECT_TRUE(is_the_whole_script(received)) << "reader " << reader;
    }
    EXPECT_EQ(failed_calls_beside(serve, 10), 0) << "calls failed beside the churn";
    EXPECT_EQ(failed_calls_sent_late(serve, 5, 100ms), 0) << "calls sent a moment after their connects failed";
    ASSERT_TRUE(scans_and_exports(serve, home));
}

// With its limit lowered while it ran, the host let a crowd keep every descriptor: a tag could
// not be made ("unable to open database file"), a scan could not save, an export could not
// write its file.
TEST(ServeRoom, TheHostKeepsDescriptorsForItsWorkWhenItsLimitIsLowered) {
    if (raise_open_file_limit() < 2'000) GTEST_SKIP() << "this machine lets a process hold too few descriptors";
    TempHome home;
    ServedProgram serve(home.path().string(), 1'024);
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    const pid_t pid = serve.process().pid();
    ClientCrowd clients(serve.port(), page_script_path(), CrowdSizes{.idle = 900});
    ASSERT_TRUE(eventually([&] { return open_descriptors(pid) >= 700; })) << open_descriptors(pid) << " held";
    const rlimit lowered{400, 400};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0);
    const std::optional<Json> tag = serve.call("create_tag", {{"name", "Kept"}, {"color", "#336699"}});
    ASSERT_TRUE(tag) << "the tag was not answered";
    EXPECT_TRUE(tag->contains("ok")) << to_compact_json(*tag);
    ASSERT_TRUE(scans_and_exports(serve, home));
    EXPECT_EQ(failed_calls_beside(serve, 5), 0) << "calls failed beside the crowd";
}

// A reader that took nothing let the host hand the kernel its whole answer: hundreds of them
// held hundreds of megabytes of the machine's TCP memory, kept on after the host had closed
// their connections. The host writes only as the reader takes.
TEST(ServeRoom, AReaderThatDoesNotReadLeavesLittleOfItsAnswerWithTheKernel) {
    TempHome home;
    ServedProgram serve(home.path().string());
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    const std::string request =
        "GET " + page_script_path() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(serve.port()) + "\r\n\r\n";
    constexpr std::size_t readers = 20;
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (std::size_t i = 0; i < readers; ++i) {
        connections.push_back(std::make_unique<RawConnection>(serve.port()));
        ASSERT_TRUE(connections.back()->connected());
        ASSERT_TRUE(connections.back()->send(request));
    }
    // Each reader's own buffer is full, and the host holds the rest of each answer.
    std::vector<std::size_t> queues;
    ASSERT_TRUE(eventually([&] {
        queues = host_send_queues(serve.port());
        return std::count_if(queues.begin(), queues.end(), [](std::size_t q) { return q > 0; }) >=
               static_cast<long>(readers);
    })) << "the host's answers never waited for their readers";
    // The host's send buffer is 16 KiB, which the kernel doubles for its own bookkeeping and may
    // pass by a segment; the whole script is many times this.
    ASSERT_GT(page_script().plain_size, 256u * 1024);
    for (std::size_t queued : queues) EXPECT_LE(queued, 96u * 1024) << "bytes of an answer left with the kernel";
}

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
