// The loopback host's HTTP machinery, in-process, with command bodies of the test's own: its
// refusals happen before anything runs, bad bodies get clear errors, synchronous commands take
// turns, and synchronous and asynchronous commands answer with the envelope.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "support/http_client.hpp"
#include "helpers/extension_call_cases.hpp"
#include "helpers/raw_connection.hpp"
#include "app_shell/page_assets.hpp"
#include "app_shell/shell.hpp"
#include "hosts/serve/loopback_host.hpp"
#include "hosts/serve/serve_extensions.hpp"

namespace vosterly::serve {
namespace {

using namespace std::chrono_literals;

constexpr const char* token = "0123456789abcdef0123456789abcdef";

class LoopbackHostTest : public testing::Test {
protected:
    void SetUp() override {
        ShellBuilder builder;
        builder.extension("dialog", browser_dialog_extension())
            .extension("shell", recording_open_extension(opened))
            .extension("event", event_extension())
            .command_handler([this](PageCall call) { return run_test_command(std::move(call)); });
        host = std::make_unique<LoopbackHost>(std::move(builder).build(build_app_context()), token,
                                              // Each task on a thread of its own, joined at the end.
                                              [this](std::function<void()> task) {
                                                  std::lock_guard lock(tasks_mutex);
                                                  tasks.emplace_back(std::move(task));
                                              });
        auto bound = host->bind(0);
        ASSERT_TRUE(bound.has_value()) << bound.error();
        port = *bound;
        server = std::thread([this] { exit_code = host->run(); });
        // Serving once a request gets through.
        for (int i = 0; i < 200; ++i) {
            if (client().get("/no-such-page")) return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "the host did not start serving";
    }

    void TearDown() override {
        host->stop(0);
        if (server.joinable()) server.join();
        std::lock_guard lock(tasks_mutex);
        for (auto& t : tasks) t.join();
    }

    // Test bodies: "touch" counts its runs, "echo" answers its arguments, "later" answers from
    // a worker thread once its task has ended, "emit" sends an event, "quit" ends the host.
    bool run_test_command(PageCall call) {
        if (call.name == "touch") {
            call.respond(ok_answer(Json{{"runs", ++runs}}));
        } else if (call.name == "echo") {
            ++runs;
            if (auto* bytes = std::get_if<BytesPayload>(&call.arguments))
                call.respond(error_answer("bytes payload of " + std::to_string(bytes->bytes.size()) + " bytes"));
            else
                call.respond(ok_answer(Json{{"args", std::get<Json>(call.arguments)}}));
        } else if (call.name == "raw") {
            // Member order and spelling as the body wrote them.
            call.respond(Answer{true, "{\"z\":1,\"a\":[true,null],\"m\":\"\\u00e9\"}"});
        } else if (call.name == "later") {
            const auto request_thread = std::this_thread::get_id();
            call.app->spawn([respond = call.respond, request_thread, this] {
                std::this_thread::sleep_for(100ms);
                task_finished = true;
                respond(ok_answer(Json{{"on_worker", std::this_thread::get_id() != request_thread}}));
            });
        } else if (call.name == "emit") {
            auto sent = call.app->emit_event("test-event", to_compact_json(std::get<Json>(call.arguments)));
            call.respond(sent ? ok_answer(nullptr) : error_answer(sent.error()));
        } else if (call.name == "get_db_stats" || call.name == "find_duplicates") {
            // Commands of the table: the first synchronous, the second asynchronous. Each notes
            // its argument n in the order the bodies ran and how many ran at once, and the first
            // holds on until the test lets it go (or a minute has passed, so that a test that
            // failed before letting it go still ends).
            const bool synchronous = call.name == "get_db_stats";
            {
                std::unique_lock lock(turns_mutex);
                ran.push_back(std::get<Json>(call.arguments).value("n", 0));
                most_at_once = std::max(most_at_once, ++at_once);
                turns_changed.notify_all();
                if (synchronous) turns_changed.wait_for(lock, 60s, [this] { return let_go; });
                --at_once;
            }
            call.respond(ok_answer(nullptr));
        } else if (call.name == "quit") {
            call.app->spawn([respond = call.respond, app = call.app] {
                const bool delivered = app->request_exit(7);
                respond(ok_answer(delivered));
            });
        } else {
            return false;
        }
        return true;
    }

    test::HttpClient client() const {
        test::HttpClient c("127.0.0.1", port);
        // Every call is answered within a second on a quiet machine; sending the 64 MiB body
        // and waiting for its refusal can take far longer when every core is busy.
        c.set_read_timeout(std::chrono::seconds(60));
        c.set_write_timeout(std::chrono::seconds(60));
        return c;
    }

    // The head of a call as a raw connection sends it, `extra` being further header lines.
    std::string call_head(const std::string& name, const std::string& length, const std::string& extra = "") const {
        return "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nX-Vosterly-Token: " + token + "\r\nContent-Type: application/json\r\nContent-Length: " + length +
               "\r\n" + extra + "\r\n";
    }

    test::HttpResult call(const std::string& name, const std::string& body,
                         test::Headers headers = {{"X-Vosterly-Token", token}},
                         const char* content_type = "application/json") {
        return client().post(("/ipc/" + name).c_str(), headers, body, content_type);
    }

    std::shared_ptr<OpenRecorder> opened = std::make_shared<OpenRecorder>();
    std::unique_ptr<LoopbackHost> host;
    std::thread server;
    std::mutex tasks_mutex;
    std::vector<std::thread> tasks;
    std::atomic<int> runs{0};
    std::atomic<bool> task_finished{false};
    std::mutex turns_mutex;
    std::condition_variable turns_changed;
    std::vector<int> ran;
    int at_once = 0, most_at_once = 0;
    bool let_go = false;
    int port = 0;
    int exit_code = -1;
};

// Reads one /events stream on a thread of its own until told to stop.
class EventReader {
public:
    EventReader(int port, std::string query) {
        thread_ = std::thread([this, port, query = std::move(query)] {
            test::HttpClient c("127.0.0.1", port);
            c.set_read_timeout(std::chrono::seconds(30));  // longer than the host's quiet time between pings
            auto res = c.get(("/events" + query).c_str(), [&](const char* data, size_t length) {
                std::lock_guard lock(mutex_);
                text_.append(data, length);
                changed_.notify_all();
                return !stop_;
            });
            std::lock_guard lock(mutex_);
            status_ = res ? res->status : -1;
            finished_ = true;
            changed_.notify_all();
        });
    }
    ~EventReader() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool wait_for(const std::string& piece) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return text_.find(piece) != std::string::npos || finished_; }) &&
               text_.find(piece) != std::string::npos;
    }
    int wait_status() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return finished_; });
        return status_;
    }
    void stop() { stop_ = true; }

private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::atomic<bool> stop_{false};
    bool finished_ = false;
    int status_ = 0;
};

TEST_F(LoopbackHostTest, RefusesCallsWithoutTheTokenBeforeAnythingRuns) {
    const test::Headers refused[] = {
        {},
        {{"X-Vosterly-Token", ""}},
        {{"X-Vosterly-Token", "0123456789abcdef0123456789abcdeX"}},
        {{"X-Vosterly-Token", std::string(token) + "0"}},
    };
    for (const auto& headers : refused) {
        auto res = call("touch", "{}", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
        EXPECT_EQ(res->body.rfind("{\"err\":", 0), 0u) << res->body;
    }
    EXPECT_EQ(runs, 0);
    auto res = call("touch", "{}");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"ok\":{\"runs\":1}}");
}

TEST_F(LoopbackHostTest, RefusesForeignHostAndOriginBeforeAnythingRuns) {
    const std::string p = std::to_string(port);
    const test::Headers refused[] = {
        {{"X-Vosterly-Token", token}, {"Host", "evil.example:" + p}},
        {{"X-Vosterly-Token", token}, {"Host", "127.0.0.1:" + std::to_string(port + 1)}},
        {{"X-Vosterly-Token", token}, {"Host", "127.0.0.1"}},
        {{"X-Vosterly-Token", token}, {"Origin", "http://evil.example"}},
        {{"X-Vosterly-Token", token}, {"Origin", "http://127.0.0.1:" + std::to_string(port + 1)}},
        {{"X-Vosterly-Token", token}, {"Origin", "https://127.0.0.1:" + p}},
        {{"X-Vosterly-Token", token}, {"Origin", "null"}},
    };
    for (const auto& headers : refused) {
        auto res = call("touch", "{}", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
    }
    EXPECT_EQ(runs, 0);
    const test::Headers admitted[] = {
        {{"X-Vosterly-Token", token}, {"Host", "localhost:" + p}},
        {{"X-Vosterly-Token", token}, {"Origin", "http://127.0.0.1:" + p}},
        {{"X-Vosterly-Token", token}, {"Origin", "http://localhost:" + p}},
    };
    for (const auto& headers : admitted) {
        auto res = call("touch", "{}", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    EXPECT_EQ(runs, 3);
    // The page itself is refused to a foreign Host too (no rebinding a name onto us).
    auto page = client().get("/index.html", {{"Host", "evil.example:" + p}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
}

TEST_F(LoopbackHostTest, BodiesReachTheCommandAsJsonBytesOrAnEmptyObject) {
    struct Case {
        std::string body;
        const char* content_type;
        int status;
        std::string answer;
    };
    const Case cases[] = {
        {"{\"pluginId\":\"a\"}", "application/json", 200, "{\"ok\":{\"args\":{\"pluginId\":\"a\"}}}"},
        {"", "application/json", 200, "{\"ok\":{\"args\":{}}}"},
        {"  \n", "text/plain", 200, "{\"ok\":{\"args\":{}}}"},
        // Not an object: the command's own decoding reports it, the host passes it on.
        {"[1,2]", "application/json", 200, "{\"ok\":{\"args\":[1,2]}}"},
        {"null", "application/json", 200, "{\"ok\":{\"args\":null}}"},
        {"{not json", "application/octet-stream", 200, "{\"err\":\"bytes payload of 9 bytes\"}"},
    };
    for (const Case& c : cases) {
        auto res = call("echo", c.body, {{"X-Vosterly-Token", token}}, c.content_type);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.body;
        EXPECT_EQ(res->body, c.answer) << c.body;
    }
}

TEST_F(LoopbackHostTest, MalformedJsonIsA400AndRunsNothing) {
    for (const char* body : {"{not json", "{\"a\":1", "\xff\xfe", "{} {}"}) {
        auto res = call("echo", body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << body;
        EXPECT_EQ(res->body.rfind("{\"err\":\"the request body is not JSON", 0), 0u) << res->body;
        EXPECT_TRUE(Json::accept(res->body)) << res->body;
    }
    EXPECT_EQ(runs, 0);
}

// Copying or writing a value recurses once per level: a body nested without end must be
// refused before a command (here one that echoes it) gets it.
TEST_F(LoopbackHostTest, ABodyNestedTooDeepIsA400AndRunsNothing) {
    const int depth = 200'000;
    const std::string body = "{\"data\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    auto res = call("echo", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, "{\"err\":\"the request body is nested deeper than 512 levels of arrays and objects\"}");
    EXPECT_EQ(runs, 0);
    auto after = call("touch", "{}");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST_F(LoopbackHostTest, AHugeBodyIsRefusedUnread) {
    const std::string body(max_call_body_bytes + 1, ' ');
    auto res = call("echo", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_EQ(res->body, "{\"err\":\"the request body is larger than 64 MiB\"}");
    EXPECT_EQ(runs, 0);
    // The host goes on serving.
    auto after = call("touch", "{}");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

// A client with the token that sends the whole of a body too large before it reads, as most
// clients do, reads why it was refused: the host reads the body the head declared and drops it.
// It read 64 KiB more and then reset the connection, under the client still sending, so that a
// client slowed by a busy machine got the reset in place of its answer.
TEST_F(LoopbackHostTest, AClientSendingAllOfAHugeBodyThenReadsItsRefusal) {
    const std::size_t length = max_call_body_bytes + 1;
    test::RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(call_head("echo", std::to_string(length))));
    ASSERT_TRUE(connection.send(std::string(length, ' '))) << "the host stopped taking the body it refused";
    auto answer = connection.read_answer(60s);
    ASSERT_TRUE(answer) << "no answer after the body";
    EXPECT_EQ(answer->status, 413);
    EXPECT_EQ(answer->body, "{\"err\":\"the request body is larger than 64 MiB\"}");
    EXPECT_TRUE(connection.closed_within(60s)) << "the connection stayed open after the refused body";
    EXPECT_EQ(runs, 0);
}

// A client that sends a request's head, or its body, a byte at a time holds a connection for
// as long as it likes; the host must still answer the page at once, and drops each slow
// request once it is overdue.
TEST_F(LoopbackHostTest, SlowClientsDoNotKeepTheHostFromAnsweringCalls) {
    const std::string slow_body_head = call_head("touch", "1000");
    const std::string slow_head = "POST /ipc/touch HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
    std::vector<std::unique_ptr<test::RawConnection>> slow;
    for (int i = 0; i < 120; ++i) {
        slow.push_back(std::make_unique<test::RawConnection>(port));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->send(i % 2 == 0 ? slow_body_head + "{" : slow_head));
    }
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        while (!done) {
            for (auto& connection : slow) (void)connection->send(" ");
            std::this_thread::sleep_for(1s);
        }
    });

    test::HttpClient c("127.0.0.1", port);
    c.set_read_timeout(std::chrono::seconds(10));  // answered at once; a host out of threads never answers
    auto res = c.post("/ipc/touch", {{"X-Vosterly-Token", token}}, "{}", "application/json");
    EXPECT_TRUE(res) << "the call was not answered while slow clients were connected";
    if (res) {
        EXPECT_EQ(res->body, "{\"ok\":{\"runs\":1}}");
    }

    const auto give_up = std::chrono::steady_clock::now() + request_deadline + 20s;
    std::size_t left_open = 0;
    for (auto& connection : slow) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (!connection->closed_within(std::max(left, 0ms))) ++left_open;
    }
    done = true;
    trickler.join();
    EXPECT_EQ(left_open, 0u) << "slow requests were not dropped after their deadline";
    EXPECT_EQ(runs, 1);
}

// What a request's head says is enough to refuse it; the refusal must not wait for a body
// that may never come (here one byte of it arrives every 300 ms).
TEST_F(LoopbackHostTest, RefusalsComeBeforeTheBodyIsRead) {
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    const std::string p = std::to_string(port);
    const Case cases[] = {
        {"a Content-Length over the limit", call_head("touch", std::to_string(max_call_body_bytes + 1)), 413},
        {"a Content-Length past 64 bits", call_head("touch", "18446744073709551616"), 400},
        {"a Content-Length that is no number", call_head("touch", "12abc"), 400},
        {"an oversized body that asks to be told to go on",
         call_head("touch", std::to_string(max_call_body_bytes + 1), "Expect: 100-continue\r\n"), 413},
        {"a body of a length not given",
         "POST /ipc/touch HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nX-Vosterly-Token: " + token +
             "\r\nTransfer-Encoding: chunked\r\n\r\n",
         411},
        {"a body sent to a page instead of a command",
         "POST /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nContent-Length: 1000\r\n\r\n", 404},
        {"a call without the token",
         "POST /ipc/touch HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nContent-Length: 1000\r\n\r\n", 403},
    };
    for (const Case& c : cases) {
        test::RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(c.head));
        EXPECT_EQ(connection.read_status(10s, "x"), c.status) << c.what;
    }
    EXPECT_EQ(runs, 0);
    auto after = call("touch", "{}");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

// A request that gives neither a Content-Length nor a transfer coding has no body (curl -X POST
// sends such a call); the HTTP library waited for one until the client closed.
TEST_F(LoopbackHostTest, ACallThatGivesNoLengthHasNoBody) {
    test::RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send("POST /ipc/touch HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nX-Vosterly-Token: " + token + "\r\n\r\n"));
    EXPECT_EQ(connection.read_status(10s), 200);
    EXPECT_EQ(runs, 1);
}

// The Host and Origin checks read one header each: a second one, which another reader might
// take instead, makes the request ambiguous. Hundreds of headers, or a head of tens of
// kilobytes, are no request of a page.
TEST_F(LoopbackHostTest, HeadsNamingHostOrOriginTwiceOrCarryingTooManyHeadersAreRefused) {
    const std::string p = std::to_string(port);
    const std::string host = "127.0.0.1:" + p;
    const std::string origin = "http://127.0.0.1:" + p;
    auto with_fillers = [](std::size_t n) {
        test::Headers headers = {{"X-Vosterly-Token", token}};
        for (std::size_t i = 0; i < n; ++i) headers.emplace("X-Filler-" + std::to_string(i), "x");
        return headers;
    };
    auto long_fillers = [](std::size_t n, std::size_t length) {
        test::Headers headers = {{"X-Vosterly-Token", token}};
        for (std::size_t i = 0; i < n; ++i) headers.emplace("X-Filler-" + std::to_string(i), std::string(length, 'x'));
        return headers;
    };
    struct Case {
        const char* what;
        test::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"two Host headers, ours first", {{"X-Vosterly-Token", token}, {"Host", host}, {"Host", "evil.example"}}, 400},
        {"two Host headers, both ours", {{"X-Vosterly-Token", token}, {"Host", host}, {"Host", host}}, 400},
        {"two Origin headers, ours first",
         {{"X-Vosterly-Token", token}, {"Origin", origin}, {"Origin", "http://evil.example"}}, 400},
        {"two tokens, ours first", {{"X-Vosterly-Token", token}, {"X-Vosterly-Token", "forged"}}, 400},
        {"two tokens, both ours", {{"X-Vosterly-Token", token}, {"X-Vosterly-Token", token}}, 400},
        {"an empty Origin", {{"X-Vosterly-Token", token}, {"Origin", ""}}, 400},
        {"too many headers", with_fillers(max_request_headers), 431},
        {"a head of 80 KB", long_fillers(10, 8000), 431},
        {"a hundred headers", with_fillers(100), 200},
    };
    int admitted = 0;
    for (const Case& c : cases) {
        auto res = call("touch", "{}", c.headers);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
        EXPECT_EQ(res->body.rfind(c.status == 200 ? "{\"ok\":" : "{\"err\":", 0), 0u) << c.what << ": " << res->body;
        if (c.status == 200) ++admitted;
    }
    EXPECT_EQ(runs, admitted);
}

// The HTTP library reads what it can of a head and skips the rest: a header line without a
// colon, a line ended by a line feed alone, the second of two lengths. Such heads are answered
// with a refusal (the 70 KiB request line used to close the connection unanswered), and the
// connection closes.
TEST_F(LoopbackHostTest, HeadsTheHostCannotReadOneWayOnlyAreRefusedWithAnAnswer) {
    const std::string p = std::to_string(port);
    const std::string host_line = "Host: 127.0.0.1:" + p + "\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"two Content-Length headers that differ", call_head("touch", "2", "Content-Length: 12\r\n") + "{}", 400},
        {"a request line of 70 KiB", "GET /" + std::string(70 * 1024, 'a') + " HTTP/1.1\r\n" + host_line + "\r\n", 414},
        {"a header line of 9 KiB", call_head("touch", "2", "X-Long: " + std::string(9 * 1024, 'a') + "\r\n") + "{}", 431},
        {"a header line without a colon", call_head("touch", "2", "X-No-Colon\r\n") + "{}", 400},
        {"a header line ended by a line feed alone",
         "POST /ipc/touch HTTP/1.1\r\n" + host_line + "X-Vosterly-Token: " + token + "\nContent-Length: 2\r\n\r\n{}", 400},
        {"a head over 64 KiB that never ends",
         "POST /ipc/touch HTTP/1.1\r\n" + host_line + [] {
             std::string lines;
             for (int i = 0; i < 100; ++i) lines += "X-Filler-" + std::to_string(i) + ": " + std::string(700, 'x') + "\r\n";
             return lines;
         }(),
         431},
    };
    for (const Case& c : cases) {
        test::RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(c.request));
        auto answer = connection.read_answer(10s);
        ASSERT_TRUE(answer) << c.what << ": no answer";
        EXPECT_EQ(answer->status, c.status) << c.what;
        EXPECT_EQ(answer->body.rfind("{\"err\":", 0), 0u) << c.what << ": " << answer->body;
        EXPECT_TRUE(connection.closed_within(10s)) << c.what;
    }
    // The same length twice says one thing: that call runs.
    test::RawConnection same(port);
    ASSERT_TRUE(same.send(call_head("touch", "2", "Content-Length: 2\r\n") + "{}"));
    auto answer = same.read_answer(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(runs, 1);
}

// A range of an answer was honoured by the client's numbers: a tokenless request for bytes
// 0-100000 of a 504-byte file got 100,001 bytes, the rest of them the host's memory (the access
// token among it). Whatever a Range header asks, for a page file or a call, no byte past an
// answer goes out: the request is refused whole, and nothing runs. (A field name followed by a
// space before its colon is no header at all, and is refused as such.)
TEST_F(LoopbackHostTest, ARangeOfAnAnswerIsRefusedAndNoBytePastAnAnswerGoesOut) {
    const std::string host_line = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::vector<std::string> ranges = {"Range: bytes=0-100000", "range: bytes=0-100000",
                                             "RANGE : bytes=100000-100001", "Range: bytes=0-1,5-100000,0-100000"};
    auto refused_with = [](const std::string& range) { return range.starts_with("RANGE ") ? 400 : 416; };
    for (const PageAsset& asset : page_assets()) {
        if (asset.path != std::string_view("/vite.svg") && asset.path != std::string_view("/index.html")) continue;
        for (const std::string& range : ranges) {
            test::RawConnection connection(port);
            ASSERT_TRUE(connection.send("GET " + std::string(asset.path) + " HTTP/1.1\r\n" + host_line + range +
                                        "\r\n\r\n"));
            auto answer = connection.read_answer(10s);
            ASSERT_TRUE(answer) << asset.path << ", " << range;
            EXPECT_EQ(answer->status, refused_with(range)) << asset.path << ", " << range;
            EXPECT_LE(answer->body.size(), 200u) << asset.path << ", " << range;
            EXPECT_EQ(answer->body.find(token), std::string::npos);
            EXPECT_TRUE(connection.closed_within(10s)) << asset.path << ", " << range;
        }
    }
    for (const std::string& range : ranges) {
        test::RawConnection connection(port);
        ASSERT_TRUE(connection.send(call_head("touch", "2", range + "\r\n") + "{}"));
        auto answer = connection.read_answer(10s);
        ASSERT_TRUE(answer) << range;
        EXPECT_EQ(answer->status, refused_with(range)) << range;
        EXPECT_TRUE(connection.closed_within(10s)) << range;
    }
    EXPECT_EQ(runs, 0);
    // A header whose name only holds the word is no range.
    test::RawConnection other(port);
    ASSERT_TRUE(other.send("GET /vite.svg HTTP/1.1\r\n" + host_line + "X-Range: bytes=0-100000\r\n\r\n"));
    auto whole = other.read_answer(10s);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->head.find("Content-Range"), std::string::npos);
}

// A page request has no body; the library left one unread and read it as the next request on
// the connection, so a page request could smuggle a call past every check of a head.
TEST_F(LoopbackHostTest, ABodyOnAPageRequestIsRefusedAndNeverReadAsARequest) {
    const std::string p = std::to_string(port);
    const std::string smuggled = call_head("touch", "2") + "{}";
    const std::vector<std::string> targets = {"GET /index.html", "HEAD /index.html",
                                              "GET /events?token=" + std::string(token), "GET /vite.svg"};
    for (const std::string& target : targets) {
        test::RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(target + " HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nContent-Length: " +
                                    std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled));
        auto answer = connection.read_answer(10s, target.starts_with("HEAD"));
        ASSERT_TRUE(answer) << target;
        EXPECT_EQ(answer->status, 404) << target;
        EXPECT_TRUE(connection.closed_within(10s)) << target;
        EXPECT_FALSE(connection.read_answer(0ms).has_value()) << target << ": a second answer came";
    }
    EXPECT_EQ(runs, 0);
    // A length of zero is no body.
    test::RawConnection empty(port);
    ASSERT_TRUE(empty.send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nContent-Length: 0\r\n\r\n"));
    auto page = empty.read_answer(10s);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

// Requests sent one after another on a connection, or all at once, are answered in turn; the
// connection waits between them (without a thread) and closes after the library's most.
TEST_F(LoopbackHostTest, PipelinedAndKeptAliveRequestsAreAnsweredInOrder) {
    test::RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    auto echo = [this](int n) {
        const std::string body = "{\"n\":" + std::to_string(n) + "}";
        return call_head("echo", std::to_string(body.size())) + body;
    };
    ASSERT_TRUE(connection.send(echo(1) + echo(2) + echo(3)));
    for (int n : {1, 2, 3}) {
        auto answer = connection.read_answer(10s);
        ASSERT_TRUE(answer) << n;
        EXPECT_EQ(answer->body, "{\"ok\":{\"args\":{\"n\":" + std::to_string(n) + "}}}");
    }
    // Half of the next request now, the rest a moment later.
    const std::string fourth = echo(4);
    ASSERT_TRUE(connection.send(fourth.substr(0, 20)));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(connection.send(fourth.substr(20)));
    auto answer = connection.read_answer(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "{\"ok\":{\"args\":{\"n\":4}}}");
    ASSERT_TRUE(connection.send(echo(5)));
    auto last = connection.read_answer(10s);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->body, "{\"ok\":{\"args\":{\"n\":5}}}");
    EXPECT_NE(last->head.find("Connection: close"), std::string::npos) << last->head;
    EXPECT_TRUE(connection.closed_within(10s));
    EXPECT_EQ(runs, 5);
}

// A connection that sends nothing is closed; a head not whole by its deadline is answered 408.
// An event stream, open all the while, is no request under a deadline and keeps delivering.
TEST_F(LoopbackHostTest, SilentConnectionsCloseOverdueHeadsAre408AndEventStreamsStayOpen) {
    EventReader events(port, std::string("?token=") + token);
    ASSERT_TRUE(events.wait_for(": connected"));
    test::RawConnection silent(port);
    test::RawConnection overdue(port);
    ASSERT_TRUE(silent.connected() && overdue.connected());
    ASSERT_TRUE(overdue.send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"));
    EXPECT_TRUE(silent.closed_within(silent_connection_timeout + 10s));
    auto answer = overdue.read_answer(request_deadline + 10s);
    ASSERT_TRUE(answer) << "an overdue head got no answer";
    EXPECT_EQ(answer->status, 408);
    EXPECT_EQ(answer->body, "{\"err\":\"the request did not arrive whole within 10 s\"}");
    EXPECT_TRUE(overdue.closed_within(10s));
    ASSERT_TRUE(call("emit", "{\"after\":\"the deadline\"}"));
    EXPECT_TRUE(events.wait_for("event: test-event\ndata: {\"after\":\"the deadline\"}\n\n"));
    host->stop(0);
}

// Reads a raw event stream until `done` holds for what has arrived, or nothing more comes.
std::string read_stream_until(test::RawConnection& connection, const std::function<bool(const std::string&)>& done) {
    std::string text;
    while (!done(text)) {
        auto piece = connection.read_some(10s);
        if (!piece) break;
        text += *piece;
    }
    return text;
}

std::string open_stream_request(int port) {
    return "GET /events?token=" + std::string(token) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\n\r\n";
}

// A head the parser cannot read is refused, and the connection ends there: the rest of it, and
// what follows, is never read as a request of its own. (A lower-case request line with two
// headers got four 400 answers, and a header line shaped as a request line was served.)
TEST_F(LoopbackHostTest, ARefusedHeadEndsItsConnectionAndNothingAfterItIsRead) {
    const std::string host_line = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string smuggled = call_head("touch", "2") + "{}";
    const std::vector<std::string> heads = {
        "get /index.html HTTP/1.1\r\n" + host_line + "X-One: 1\r\n\r\n",
        "GET /index.html HTTP/1.1\r\n" + host_line + "X-No-Colon\r\n" + smuggled.substr(0, smuggled.find("\r\n") + 2) +
            "\r\n",
        "GET /index.html HTTP/1.1\r\n" + host_line + "Range: bytes=0-1\r\n\r\n",
        "GET /index.html HTTP/1.1\r\n" + host_line + "Bad Name: 1\r\n\r\n",
    };
    for (const std::string& head : heads) {
        test::RawConnection connection(port);
        ASSERT_TRUE(connection.send(head + smuggled));
        auto answer = connection.read_answer(10s);
        ASSERT_TRUE(answer) << head;
        EXPECT_GE(answer->status, 400) << head;
        EXPECT_NE(answer->head.find("Connection: close"), std::string::npos) << answer->head;
        EXPECT_TRUE(connection.closed_within(10s)) << head;
        EXPECT_FALSE(connection.read_answer(0ms).has_value()) << head << ": a second answer came";
    }
    EXPECT_EQ(runs, 0);
}

// A reader that closes, half-closes or resets its stream frees its place at once, not at the
// next write (a quiet stream's next ping, 15 s on): a page opened meanwhile was refused its
// stream, and took the refusal as final.
TEST_F(LoopbackHostTest, AStreamItsReaderEndsFreesItsPlace) {
    std::vector<std::unique_ptr<test::RawConnection>> streams;
    for (std::size_t i = 0; i < max_event_streams; ++i) {
        streams.push_back(std::make_unique<test::RawConnection>(port));
        ASSERT_TRUE(streams.back()->send(open_stream_request(port)));
        ASSERT_NE(read_stream_until(*streams.back(), [](const std::string& t) {
                      return t.find(": connected") != std::string::npos;
                  }).find(": connected"),
                  std::string::npos);
    }
    for (std::size_t i = 0; i < max_event_streams; ++i) {
        if (i % 3 == 0) streams[i]->close();
        if (i % 3 == 1) streams[i]->half_close();
        if (i % 3 == 2) streams[i]->reset();
    }
    // Each new stream takes a freed place; a host that keeps the places till its next write
    // refuses them all for the next 15 s.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    std::vector<std::unique_ptr<EventReader>> opened;
    while (opened.size() < max_event_streams && std::chrono::steady_clock::now() < give_up) {
        auto reader = std::make_unique<EventReader>(port, std::string("?token=") + token);
        if (reader->wait_for(": connected")) {
            opened.push_back(std::move(reader));
        } else {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_EQ(opened.size(), max_event_streams) << "places of ended streams were still held";
    ASSERT_TRUE(call("emit", "{\"to\":\"the new streams\"}"));
    for (auto& reader : opened) EXPECT_TRUE(reader->wait_for("data: {\"to\":\"the new streams\"}"));
    host->stop(0);
}

// An answer must be taken whole by its deadline: a client that reads it far slower than the
// loopback address carries it loses its connection, and with it the rest of the answer, instead
// of holding the host's copy for as long as it likes. (Each write had a deadline of its own, so
// a client taking a little at a time kept an answer going for good.)
TEST_F(LoopbackHostTest, AnAnswerNotTakenWithinItsDeadlineIsEnded) {
    const std::string text(24 * 1024 * 1024, 'x');
    const std::string body = "{\"t\":\"" + text + "\"}";
    test::RawConnection slow(port);
    ASSERT_TRUE(slow.send(call_head("echo", std::to_string(body.size())) + body));
    // 256 KiB a second: the whole answer would take some 100 s.
    std::size_t received = 0;
    bool ended = false;
    const auto give_up = std::chrono::steady_clock::now() + answer_deadline + 60s;
    while (!ended && std::chrono::steady_clock::now() < give_up) {
        std::size_t this_step = 0;
        while (this_step < 16 * 1024) {
            auto piece = slow.read_some(1s);
            if (!piece) {
                ended = slow.closed_now();
                break;
            }
            this_step += piece->size();
        }
        received += this_step;
        if (!ended) std::this_thread::sleep_for(62ms);
    }
    EXPECT_TRUE(ended) << "the answer was still being sent " << (answer_deadline + 60s).count() << " s on";
    EXPECT_LT(received, body.size()) << "the whole answer arrived";
}

// Ending the host ends its connections whatever their clients do: one that never reads a page
// file, one that sends half a head, an event stream, and a call still running.
TEST_F(LoopbackHostTest, StoppingEndsTheHostWhateverItsClientsDo) {
    const std::string host_line = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    std::string largest = "/index.html";
    std::size_t largest_size = 0;
    for (const PageAsset& asset : page_assets()) {
        if (asset.plain_size > largest_size) {
            largest = std::string(asset.path);
            largest_size = asset.plain_size;
        }
    }
    std::vector<std::unique_ptr<test::RawConnection>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<test::RawConnection>(port));
        ASSERT_TRUE(clients.back()->send("GET " + largest + " HTTP/1.1\r\n" + host_line + "\r\n"));
        clients.push_back(std::make_unique<test::RawConnection>(port));
        ASSERT_TRUE(clients.back()->send("GET /index.html HTTP/1.1\r\n" + host_line));
    }
    EventReader events(port, std::string("?token=") + token);
    ASSERT_TRUE(events.wait_for(": connected"));
    test::RawConnection running(port);
    ASSERT_TRUE(running.send(call_head("get_db_stats", "7") + "{\"n\":1}"));
    {
        std::unique_lock lock(turns_mutex);
        ASSERT_TRUE(turns_changed.wait_for(lock, 60s, [this] { return at_once == 1; }));
    }
    host->stop(3);
    server.join();
    EXPECT_EQ(exit_code, 3);
    {
        // The host ended after its grace for the call under way, which does not answer in time:
        // that call still holds on, and only the test lets it go.
        std::lock_guard lock(turns_mutex);
        EXPECT_EQ(at_once, 1) << "the host waited for the call under way";
        let_go = true;
    }
    turns_changed.notify_all();
}

// A reader that stops reading while a scan sends far more progress than the socket holds gets,
// once it reads again, the newest state and then the scan's end: a few MiB, not everything sent.
TEST_F(LoopbackHostTest, AStreamWhoseReaderStopsGetsTheNewestProgressThenTheEnd) {
    test::RawConnection stalled(port);
    ASSERT_TRUE(stalled.send(open_stream_request(port)));
    ASSERT_NE(read_stream_until(stalled, [](const std::string& t) { return t.find(": connected") != std::string::npos; })
                  .find(": connected"),
              std::string::npos);
    const int sent = 200'000;  // some 20 MB of events
    for (int i = 0; i < sent; ++i) {
        ASSERT_TRUE(host->app()
                        .emit_event("scan-progress", "{\"progress\":" + std::to_string(i % 100) + ",\"step\":\"Matching " +
                                                         std::to_string(i) + " " + std::string(40, '.') + "\"}")
                        .has_value());
    }
    ASSERT_TRUE(host->app().emit_event("scan-progress", "{\"progress\":100,\"step\":\"Scan complete!\"}").has_value());
    ASSERT_TRUE(host->app().emit_event("licenses-updated", "{\"matched_count\":1}").has_value());
    const std::string text = read_stream_until(stalled, [](const std::string& t) {
        return t.find("event: licenses-updated\ndata: {\"matched_count\":1}\n\n") != std::string::npos;
    });
    const std::string newest = "\"step\":\"Matching " + std::to_string(sent - 1) + " ";
    const std::size_t newest_at = text.find(newest);
    const std::size_t end_at = text.find("event: scan-progress\ndata: {\"progress\":100,\"step\":\"Scan complete!\"}\n\n");
    const std::size_t updated_at = text.find("event: licenses-updated\ndata: {\"matched_count\":1}\n\n");
    EXPECT_NE(newest_at, std::string::npos) << "the newest state did not arrive";
    EXPECT_NE(end_at, std::string::npos) << "the scan's end did not arrive";
    EXPECT_LT(newest_at, end_at);
    EXPECT_LT(end_at, updated_at);
    EXPECT_LT(text.size(), std::size_t{12} << 20) << "the stream kept every state it was sent";
    host->stop(0);
}

// A reader that stops while events that must all arrive pile up past the bound loses its
// stream, which ends, instead of getting some of them: what arrives has no gap.
TEST_F(LoopbackHostTest, AStreamTooFarBehindEndsWithoutAGap) {
    test::RawConnection stalled(port);
    ASSERT_TRUE(stalled.send(open_stream_request(port)));
    ASSERT_NE(read_stream_until(stalled, [](const std::string& t) { return t.find(": connected") != std::string::npos; })
                  .find(": connected"),
              std::string::npos);
    const int sent = 100'000;  // some 12 MB
    for (int i = 0; i < sent; ++i) {
        ASSERT_TRUE(host->app().emit_event("kept", "{\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(80, '.') + "\"}")
                        .has_value());
    }
    const std::string text = read_stream_until(stalled, [](const std::string&) { return false; });
    EXPECT_TRUE(stalled.closed_now() || text.find("\r\n0\r\n\r\n") != std::string::npos) << "the stream did not end";
    static const std::regex kept_frame("event: kept\\ndata: \\{\"i\":(\\d+),");
    int expected = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kept_frame); it != std::sregex_iterator(); ++it) {
        ASSERT_EQ(std::stoi((*it)[1].str()), expected) << "an event is missing before this one";
        ++expected;
    }
    EXPECT_GT(expected, 0);
    EXPECT_LT(expected, sent) << "every event arrived: the stream was never behind";
    // The page's reconnect opens a new stream, which gets what is sent from then on.
    EventReader again(port, std::string("?token=") + token);
    ASSERT_TRUE(again.wait_for(": connected"));
    ASSERT_TRUE(call("emit", "{\"again\":true}"));
    EXPECT_TRUE(again.wait_for("data: {\"again\":true}"));
    host->stop(0);
}

// A client that sends its JSON with the form type (curl --data-binary does by default) is
// refused by the HTTP library past 8 KiB; the answer says that, not that the body is huge.
TEST_F(LoopbackHostTest, AFormEncodedBodyPastEightKibibytesSaysWhatIsWrong) {
    const std::string small = "{\"pluginIds\":[\"a\"]}";
    auto taken = call("echo", small, {{"X-Vosterly-Token", token}}, "application/x-www-form-urlencoded");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 200);
    EXPECT_EQ(taken->body, "{\"ok\":{\"args\":" + small + "}}");

    const std::string large = "{\"pluginIds\":[\"" + std::string(9000, 'a') + "\"]}";
    auto refused = call("echo", large, {{"X-Vosterly-Token", token}}, "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    EXPECT_EQ(refused->body,
              "{\"err\":\"a form-encoded request body may hold at most 8 KiB; send the arguments as "
              "Content-Type application/json\"}");
    EXPECT_EQ(runs, 1);
}

// Reading an object inserted each key after a search of the keys before it: a body of 100,000
// keys held a thread for 15 s, and one of 12 MB never finished. (The shapes of large bodies are
// tried where the page's JSON is read.)
TEST_F(LoopbackHostTest, ATwelveMegabyteObjectOfManyKeysIsAnswered) {
    std::string body = "{";
    for (std::size_t i = 0; body.size() < 12'000'000; ++i)
        body += (i > 0 ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(i);
    body += "}";
    test::HttpClient c = client();
    c.set_read_timeout(std::chrono::seconds(60));  // within a second on a quiet machine; room for a busy one
    auto res = c.post("/ipc/touch", {{"X-Vosterly-Token", token}}, body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"ok\":{\"runs\":1}}");
}

TEST_F(LoopbackHostTest, UnknownCommandsAreNotFound) {
    auto res = call("no_such_command", "{}");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"err\":\"Command no_such_command not found\"}");
}

TEST_F(LoopbackHostTest, AnswersAreSplicedInUnchanged) {
    auto res = call("raw", "{}");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "{\"ok\":{\"z\":1,\"a\":[true,null],\"m\":\"\\u00e9\"}}");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
}

// An answer is sent in pieces (envelope head, text, tail) without compression, however small;
// the bytes must be those of the envelope all the same.
TEST_F(LoopbackHostTest, AnswersArriveWholeAndUncompressed) {
    for (const std::size_t size : {0u, 14u * 1024, 64u * 1024, 300u * 1024 + 7}) {
        const std::string text(size, 'x');
        auto res = call("echo", "{\"t\":\"" + text + "\"}",
                        {{"X-Vosterly-Token", token}, {"Accept-Encoding", "br, gzip, deflate"}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, "{\"ok\":{\"args\":{\"t\":\"" + text + "\"}}}") << size;
        EXPECT_FALSE(res->has_header("Content-Encoding")) << size;
    }
}

TEST_F(LoopbackHostTest, AnAsynchronousCommandAnswersWhenItsTaskEnds) {
    auto res = call("later", "{}");
    ASSERT_TRUE(res);
    EXPECT_TRUE(task_finished);
    EXPECT_EQ(res->body, "{\"ok\":{\"on_worker\":true}}");
}

// As on the window's main thread: two synchronous commands never run at once, each waits for
// the one running to end, and an asynchronous one is not held up behind them. (Which of two
// waiting calls the host read first is not for a client to know: it sends both at once.)
TEST_F(LoopbackHostTest, SynchronousCommandsTakeTurnsInArrivalOrder) {
    std::vector<std::thread> calls;
    std::vector<int> statuses(3, 0);
    auto send = [&](int n) {
        calls.emplace_back([this, n, &statuses] {
            auto res = call("get_db_stats", "{\"n\":" + std::to_string(n) + "}");
            statuses[n - 1] = res ? res->status : -1;
        });
    };
    send(1);
    {
        std::unique_lock lock(turns_mutex);
        ASSERT_TRUE(turns_changed.wait_for(lock, 60s, [this] { return at_once == 1; }));
    }
    for (int n : {2, 3}) send(n);
    auto passing = call("find_duplicates", "{\"n\":4}");
    ASSERT_TRUE(passing);
    EXPECT_EQ(passing->body, "{\"ok\":null}");
    {
        std::lock_guard lock(turns_mutex);
        let_go = true;
    }
    turns_changed.notify_all();
    for (auto& t : calls) t.join();
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200}));
    // The bodies wrote these under the lock on the host's threads; an answer that came back
    // over a socket orders nothing a thread sanitizer can see.
    std::lock_guard lock(turns_mutex);
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ((std::vector<int>{ran[0], ran[1]}), (std::vector<int>{1, 4}));
    EXPECT_EQ((std::multiset<int>{ran[2], ran[3]}), (std::multiset<int>{2, 3}));
    EXPECT_EQ(most_at_once, 2);  // the first and the asynchronous one, never two synchronous ones
}

TEST_F(LoopbackHostTest, ExtensionCallsAreCheckedAgainstThePermissions) {
    for (const test::ExtensionCallCase& extension_call : test::extension_call_cases()) {
        SCOPED_TRACE(extension_call.command + " " + extension_call.arguments);
        auto res = call(extension_call.command, extension_call.arguments);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_TRUE(test::answers_as_expected(extension_call, res->body)) << res->body;
    }
    EXPECT_EQ(opened->addresses(), test::addresses_opened_by_extension_calls());
}

TEST_F(LoopbackHostTest, EventsReachEveryOpenStream) {
    EventReader first(port, std::string("?token=") + token);
    EventReader second(port, std::string("?token=") + token);
    ASSERT_TRUE(first.wait_for(": connected"));
    ASSERT_TRUE(second.wait_for(": connected"));
    auto res = call("emit", "{\"progress\":50,\"step\":\"Scanning\"}");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "{\"ok\":null}");
    const std::string frame = "event: test-event\ndata: {\"progress\":50,\"step\":\"Scanning\"}\n\n";
    EXPECT_TRUE(first.wait_for(frame));
    EXPECT_TRUE(second.wait_for(frame));
    // Ending the host ends its streams, so the readers need not wait for a read timeout.
    host->stop(0);
}

// Every open stream holds a queue of events; the host refuses streams past its cap, and calls are
// answered beside the open ones.
TEST_F(LoopbackHostTest, EventStreamsPastTheLimitAreRefusedAndCallsAreStillAnswered) {
    std::vector<std::unique_ptr<EventReader>> readers;
    for (int i = 0; i < 64; ++i) readers.push_back(std::make_unique<EventReader>(port, std::string("?token=") + token));
    std::size_t open = 0, refused = 0;
    for (auto& reader : readers) {
        if (reader->wait_for(": connected")) {
            ++open;
        } else {
            EXPECT_EQ(reader->wait_status(), 503);
            ++refused;
        }
    }
    auto res = call("touch", "{}");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(open, max_event_streams);
    EXPECT_EQ(refused, 64 - max_event_streams);
    host->stop(0);
}

TEST_F(LoopbackHostTest, EventStreamsNeedTheToken) {
    EventReader none(port, "");
    EventReader wrong(port, "?token=nope");
    EXPECT_EQ(none.wait_status(), 403);
    EXPECT_EQ(wrong.wait_status(), 403);
}

TEST_F(LoopbackHostTest, EventNamesWithLineBreaksAreRefused) {
    // A name with a line break would forge a second frame field on every stream.
    EXPECT_FALSE(host->app().emit_event("a\ndata: forged", "{}").has_value());
    EXPECT_TRUE(host->app().emit_event("scan-progress", "{}").has_value());
}

TEST_F(LoopbackHostTest, AnExitRequestEndsTheHostWithItsCode) {
    auto res = call("quit", "{}");
    ASSERT_TRUE(res);
    // The call that asked to end still gets its answer.
    EXPECT_EQ(res->body, "{\"ok\":true}");
    server.join();
    EXPECT_EQ(exit_code, 7);
    // A second request cannot be delivered any more.
    EXPECT_FALSE(host->app().request_exit(0));
}

TEST_F(LoopbackHostTest, ServesEveryPageAssetUncompressedAndNothingElse) {
    ASSERT_FALSE(page_assets().empty());
    for (const PageAsset& asset : page_assets()) {
        auto res = client().get(std::string(asset.path).c_str(), {{"Accept-Encoding", "br, gzip, deflate"}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << asset.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), asset.content_type);
        EXPECT_EQ(res->body.size(), asset.plain_size) << asset.path;
        EXPECT_FALSE(res->has_header("Content-Encoding")) << asset.path;
    }
    for (const char* path : {"/", "/index.htm", "/assets/", "/../index.html", "/ipc"}) {
        auto res = client().get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << path;
    }
}

}  // namespace
}  // namespace vosterly::serve
