// vosterly-serve as a whole program under local clients that cost a host with a thread per
// connection everything: a thousand connections that send nothing and hundreds that send their
// heads a byte a second hold no thread of the host's, and sixteen event streams read slowly
// while full scans of thousands of bundles run keep the host small.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helpers/process_status.hpp"
#include "helpers/raw_connection.hpp"
#include "helpers/served_program.hpp"
#include "platform/open_file_limit.hpp"
#include "support/eventually.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/temp_home.hpp"
#include "text/json.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;

// Idle and slow clients, kept at their numbers as a hostile program would keep them: each
// connection the host closes (or answers) is opened again at once, and the slow ones send one
// more byte of their head every second.
class Crowd {
public:
    Crowd(int port, int idle, int slow) : port_(port) {
        slow_head_ = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
        for (int i = 0; i < slow; ++i) slow_.push_back(open_slow());
        for (int i = 0; i < idle; ++i) idle_.push_back(std::make_unique<RawConnection>(port));
        thread_ = std::thread([this] {
            auto next_byte = std::chrono::steady_clock::now();
            while (!stop_) {
                for (auto& connection : idle_)
                    if (connection->closed_now()) connection = std::make_unique<RawConnection>(port_);
                const bool byte_due = std::chrono::steady_clock::now() >= next_byte;
                for (auto& connection : slow_) {
                    if (connection->closed_now()) {
                        connection = open_slow();
                    } else if (byte_due) {
                        (void)connection->send("x");
                    }
                }
                if (byte_due) next_byte += 1s;
                std::this_thread::sleep_for(50ms);
            }
        });
    }
    ~Crowd() { stop(); }
    // Stops keeping the crowd up and closes every connection of it.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        idle_.clear();
        slow_.clear();
    }

private:
    std::unique_ptr<RawConnection> open_slow() {
        auto connection = std::make_unique<RawConnection>(port_);
        (void)connection->send(slow_head_);
        return connection;
    }

    int port_;
    std::string slow_head_;
    std::vector<std::unique_ptr<RawConnection>> idle_, slow_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A thread per connection, at most 256, kept a thousand idle connections each waiting on a
// thread of its own: every call waited seconds for one.
TEST(ServeConnections, IdleAndSlowConnectionsHoldNoThreadOfTheHost) {
    constexpr int idle_count = 1000;
    constexpr int slow_count = 300;
    if (raise_open_file_limit() < 2 * (idle_count + slow_count) + 200) {
        GTEST_SKIP() << "this machine lets a process hold too few descriptors for the test";
    }
    TempHome home;
    ServedProgram serve(home.path().string());
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    serve.ok("get_tags", Json::object());
    const pid_t pid = serve.process().pid();
    const long threads_before = status_value(pid, "Threads");
    const long descriptors_before = open_descriptors(pid);

    Crowd crowd(serve.port(), idle_count, slow_count);
    // The host holds nearly the whole crowd at one moment at least: the crowd opens again what
    // the host closes at its deadlines, so at any moment a few of its connections are between
    // a close and the next open.
    constexpr int most_between = (idle_count + slow_count) / 20;
    ASSERT_TRUE(eventually([&] { return open_descriptors(pid) >= descriptors_before + idle_count + slow_count - most_between; }, 60s))
        << open_descriptors(pid) - descriptors_before << " connections held";
    EXPECT_LE(status_value(pid, "Threads"), threads_before + 4) << "waiting connections hold threads of the host's";
    const std::optional<Json> answered = serve.call("get_tags", Json::object());
    ASSERT_TRUE(answered) << "a call was not answered while the connections were open";
    EXPECT_TRUE(answered->contains("ok")) << *answered;
    EXPECT_LE(status_value(pid, "Threads"), threads_before + 4) << "waiting connections hold threads of the host's";

    // Once the clients have gone, so have their connections: none is left behind.
    crowd.stop();
    EXPECT_TRUE(eventually([&] { return open_descriptors(pid) <= descriptors_before + 1; }, 60s))
        << open_descriptors(pid) - descriptors_before << " connections left";
}

// Reads /events slowly, as a browser tab in the background would: 16 KiB every 2 s.
class SlowEventReader {
public:
    SlowEventReader(int port, const std::string& token) : connection_(port) {
        (void)connection_.send("GET /events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                               "\r\n\r\n");
        thread_ = std::thread([this] {
            while (!stop_) {
                std::size_t read = 0;
                while (read < 16 * 1024 && !stop_) {
                    auto piece = connection_.read_some(100ms);
                    if (!piece) {
                        if (connection_.closed_now()) {
                            ended_ = true;
                            return;
                        }
                        continue;
                    }
                    read += piece->size();
                    std::lock_guard lock(mutex_);
                    if (text_.size() < 4096) text_ += *piece;
                }
                for (int i = 0; i < 20 && !stop_; ++i) std::this_thread::sleep_for(100ms);
            }
        });
    }
    ~SlowEventReader() {
        stop_ = true;
        thread_.join();
    }
    // Whether the host has ended the stream.
    bool ended() const { return ended_; }
    bool opened() {
        return eventually(
            [&] {
                std::lock_guard lock(mutex_);
                return text_.find(": connected") != std::string::npos;
            },
            20s);
    }

private:
    RawConnection connection_;
    std::thread thread_;
    std::mutex mutex_;
    std::string text_;  // the start of the stream
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
};

// Each full scan of 8,000 bundles sends an event per bundle; sixteen streams read slowly held
// every one of them, and the host grew by tens of megabytes a scan.
TEST(ServeConnections, SixteenSlowEventReadersDuringFullScansKeepTheHostSmall) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The program is built like this test.
    GTEST_SKIP() << "the sanitizer's allocator and shadow memory take the place of glibc's: peak memory says nothing here";
#endif
    TempHome home;
    const std::string folder = home.path().string() + "/Library/Audio/Plug-Ins/VST3";
    make_dirs(folder);
    for (int i = 0; i < 8000; ++i) {
        const std::string bundle = folder + "/Plugin " + std::to_string(i) + ".vst3/Contents";
        make_dirs(bundle);
        write_file(bundle + "/Info.plist",
                   xml_plist({{"CFBundleName", "Plugin " + std::to_string(i)},
                              {"CFBundleIdentifier", "com.example.plugin" + std::to_string(i)},
                              {"CFBundleShortVersionString", "1.0"}}));
    }
    ServedProgram serve(home.path().string());
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    std::vector<std::unique_ptr<SlowEventReader>> readers;
    for (int i = 0; i < 16; ++i) readers.push_back(std::make_unique<SlowEventReader>(serve.port(), serve.token()));
    for (auto& reader : readers) ASSERT_TRUE(reader->opened());
    for (int scan = 0; scan < 12; ++scan) {
        const Json result = serve.ok("scan_plugins", {{"forceRescan", true}});
        ASSERT_EQ(result["plugins"].size(), 8000u) << "scan " << scan;
    }
    const long peak_kib = status_value(serve.process().pid(), "VmHWM");
    ASSERT_GT(peak_kib, 0);
    EXPECT_LT(peak_kib, 200 * 1024) << "the host's peak memory: " << peak_kib / 1024 << " MiB";
    // Kept small by keeping only the newest progress of each kind, not by ending the streams: a
    // tab in the background still gets every scan's end.
    for (std::size_t i = 0; i < readers.size(); ++i) EXPECT_FALSE(readers[i]->ended()) << "stream " << i << " was ended";
}

}  // namespace
}  // namespace vosterly::test
