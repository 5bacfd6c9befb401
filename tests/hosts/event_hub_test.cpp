// The loopback host's event queues, one per stream: a reader that keeps up gets every event; one
// that falls behind gets the newest progress state of each kind and every other event in the
// order sent; one that falls too far behind is ended, never left with a gap.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "hosts/serve/event_stream.hpp"

namespace vosterly::serve {
namespace {

using namespace std::chrono_literals;

std::string progress(int percent, int n) {
    return "{\"progress\":" + std::to_string(percent) + ",\"step\":\"step " + std::to_string(n) + "\"}";
}

// Everything the stream has queued, in as many reads as it takes.
std::string read_all(EventHub::Subscription& stream, bool& ended) {
    std::string text;
    ended = false;
    while (auto frames = stream.next(0ms, 1024, ended)) text += *frames;
    return text;
}

// The names and payloads of the frames in `text`, in order.
std::vector<std::string> frames_of(const std::string& text) {
    static const std::regex frame("event: ([^\\n]*)\\ndata: ([^\\n]*)\\n\\n");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), frame); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str() + " " + (*it)[2].str());
    return out;
}

TEST(EventHub, AReaderThatKeepsUpGetsEveryEvent) {
    EventHub hub(1000, 10'000);
    auto stream = hub.subscribe(16);
    ASSERT_TRUE(stream);
    std::string text;
    bool ended = false;
    for (int i = 0; i < 50; ++i) {
        hub.broadcast("scan-progress", progress(i, i));
        if (auto frames = stream->next(0ms, 1024, ended)) text += *frames;
    }
    EXPECT_EQ(frames_of(text).size(), 50u);
    EXPECT_FALSE(ended);
}

TEST(EventHub, AStreamBehindKeepsTheNewestStateOfEachKindAndEveryOtherEventInOrder) {
    EventHub hub(1000, 20'000);
    auto stream = hub.subscribe(16);
    ASSERT_TRUE(stream);
    // Enough to be behind, then thousands of states of two kinds mixed with events kept in order.
    std::vector<std::string> expected;
    auto kept = [&](const std::string& name, const std::string& payload) {
        hub.broadcast(name, payload);
        expected.push_back(name + " " + payload);
    };
    for (int i = 0; i < 50; ++i) kept("early", "{\"i\":" + std::to_string(i) + "}");
    for (int i = 0; i < 2000; ++i) {
        hub.broadcast("scan-progress", progress(i % 100, i));
        hub.broadcast("license-import-progress", progress(i % 100, i));
        if (i % 500 == 0) kept("kept", "{\"i\":" + std::to_string(i) + "}");
    }
    expected.push_back("scan-progress " + progress(99, 1999));
    expected.push_back("license-import-progress " + progress(99, 1999));
    kept("scan-progress", progress(100, 2000));
    kept("licenses-updated", "{\"matched_count\":3}");
    kept("license-import-progress", progress(100, 2000));
    bool ended = false;
    EXPECT_EQ(frames_of(read_all(*stream, ended)), expected);
    EXPECT_FALSE(ended);
}

TEST(EventHub, AStreamTooFarBehindIsEndedAndOthersGoOn) {
    EventHub hub(1000, 20'000);
    auto slow = hub.subscribe(16);
    auto fast = hub.subscribe(16);
    ASSERT_TRUE(slow && fast);
    std::string fast_text;
    bool fast_ended = false;
    for (int i = 0; i < 1000; ++i) {
        hub.broadcast("kept", "{\"i\":" + std::to_string(i) + "}");
        if (auto frames = fast->next(0ms, 1024, fast_ended)) fast_text += *frames;
    }
    bool ended = false;
    EXPECT_EQ(read_all(*slow, ended), "") << "what it had queued should have been dropped with it";
    EXPECT_TRUE(ended);
    EXPECT_TRUE(slow->fell_behind());
    EXPECT_EQ(frames_of(fast_text).size(), 1000u);
    EXPECT_FALSE(fast_ended);
    // The ended stream no longer counts as open once its reader lets go of it.
    slow.reset();
    EXPECT_EQ(hub.open_streams(), 1u);
}

TEST(EventHub, OnlyProgressEventsBelowOneHundredAreStates) {
    struct Case {
        const char* name;
        const char* payload;
        bool state;
    };
    const Case cases[] = {
        {"scan-progress", "{\"progress\":35,\"step\":\"Scanning\"}", true},
        {"license-import-progress", "{\"progress\":0,\"step\":\"x\"}", true},
        {"scan-progress", "{\"progress\":99}", true},
        {"scan-progress", "{\"progress\":100,\"step\":\"Scan complete!\"}", false},
        {"scan-progress", "{\"step\":\"x\",\"progress\":35}", false},
        {"scan-progress", "{\"progress\":\"35\"}", false},
        {"scan-progress", "{\"progress\":3.5}", false},
        {"scan-progress", "{}", false},
        {"licenses-updated", "{\"progress\":35}", false},
        {"progress", "{\"progress\":35}", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_progress_state(c.name, c.payload), c.state) << c.name << " " << c.payload;
}

}  // namespace
}  // namespace vosterly::serve
