// Which connection the loopback host ends when it needs room, decided by the registry alone, so
// that the order holds however fast or loaded the machine is: a call under way or an answer
// being taken is never ended; a connection that has sent nothing goes before one that has; of
// those that have, the one that has been spare longest goes first, and for bytes the one that
// has held them longest.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hosts/serve/connection_registry.hpp"

namespace vosterly::serve {
namespace {

class FakeConnection : public HeldConnection {
public:
    FakeConnection(ConnectionRegistry& registry, std::string name) : registry_(registry), name_(std::move(name)) {}
    void close_now() override {
        if (closed_) return;
        closed_ = true;
        registry_.remove(entry);
    }
    bool has_unread_bytes() override { return unread; }

    const std::string& name() const { return name_; }
    bool closed() const { return closed_; }

    ConnectionRegistry::Entry entry;
    bool unread = false;

private:
    ConnectionRegistry& registry_;
    std::string name_;
    bool closed_ = false;
};

class ConnectionRoom : public testing::Test {
protected:
    // A connection added to the registry, which then does `what` while holding `bytes`; each
    // newer than those added before it.
    FakeConnection& add(const std::string& name, void (ConnectionRegistry::*what)(ConnectionRegistry::Entry),
                        std::size_t bytes = 0) {
        auto connection = std::make_shared<FakeConnection>(registry, name);
        connection->entry = registry.add(connection);
        if (what) (registry.*what)(connection->entry);
        registry.holds_bytes(connection->entry, bytes);
        held.push_back(connection);
        return *connection;
    }

    // The names of the connections ended, in the order they were added.
    std::vector<std::string> ended() const {
        std::vector<std::string> names;
        for (const auto& connection : held)
            if (connection->closed()) names.push_back(connection->name());
        return names;
    }

    // Makes room for one more connection while `count` may be held, and answers which went.
    std::string ended_for_a_connection(std::size_t count) {
        const std::vector<std::string> before = ended();
        registry.make_room(count, 1u << 30, true);
        for (const std::string& name : ended())
            if (std::find(before.begin(), before.end(), name) == before.end()) return name;
        return {};
    }

    // Every connection added is taken as settled at once, so that the order alone is seen.
    ConnectionRegistry registry{std::chrono::steady_clock::duration::zero()};
    std::vector<std::shared_ptr<FakeConnection>> held;
};

TEST_F(ConnectionRoom, ACallUnderWayOrAnAnswerBeingTakenIsNeverEnded) {
    // Kept connections (a call's command running, its body arriving, an answer being read)
    // older than everything else, and one of them holding more bytes than the bound.
    add("call running", &ConnectionRegistry::kept, 64 * 1024);
    add("answer being taken", &ConnectionRegistry::kept, 1024);
    add("idle", &ConnectionRegistry::silent);
    add("head arriving", &ConnectionRegistry::spare, 2048);
    add("refusal", &ConnectionRegistry::writing, 512);
    // Room for no connection and no bytes at all: everything that may go goes, nothing else.
    EXPECT_TRUE(registry.make_room(0, 0, false));
    EXPECT_EQ(ended(), (std::vector<std::string>{"idle", "head arriving", "refusal"}));
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_FALSE(registry.make_room(0, 0, true)) << "a kept connection was counted as one that may go";
    EXPECT_EQ(registry.size(), 2u);
}

TEST_F(ConnectionRoom, ForBytesTheLongestHolderGoesFirst) {
    add("first holder", &ConnectionRegistry::spare, 30);
    add("second holder", &ConnectionRegistry::spare, 30);
    add("third holder", &ConnectionRegistry::writing, 30);
    add("call running", &ConnectionRegistry::kept, 30);
    registry.make_room(100, 90, false);
    EXPECT_EQ(ended(), (std::vector<std::string>{"first holder"}));
    registry.make_room(100, 60, false);
    EXPECT_EQ(ended(), (std::vector<std::string>{"first holder", "second holder"}));
}

TEST_F(ConnectionRoom, OneThatHasSentBytesOutlastsEverySilentOne) {
    struct Case {
        const char* what;
        void (ConnectionRegistry::*older)(ConnectionRegistry::Entry);
        std::size_t older_bytes;
    };
    const Case cases[] = {
        {"a head arriving", &ConnectionRegistry::spare, 4096},
        {"a refusal being written", &ConnectionRegistry::writing, 0},
        {"what follows a refusal being dropped", &ConnectionRegistry::spare, 0},
        {"an answer whose reader stopped taking it", &ConnectionRegistry::stalled, 0},
    };
    for (const Case& c : cases) {
        held.clear();
        registry.close_all();
        add("sent bytes", c.older, c.older_bytes);
        add("silent", &ConnectionRegistry::silent);
        add("newer silent", &ConnectionRegistry::silent);
        EXPECT_EQ(ended_for_a_connection(3), "silent") << c.what;
        EXPECT_EQ(ended_for_a_connection(2), "newer silent") << c.what;
        EXPECT_EQ(ended_for_a_connection(1), "sent bytes") << c.what;
    }
}

TEST_F(ConnectionRoom, ASilentOneWhoseBytesHaveArrivedGoesAfterTheOtherSilentOnes) {
    // The page's new connection: its request has arrived but the host, busy with a crowd, has
    // not read it yet.
    add("the page's call", &ConnectionRegistry::silent).unread = true;
    add("idle", &ConnectionRegistry::silent);
    add("newer idle", &ConnectionRegistry::silent);
    EXPECT_EQ(ended_for_a_connection(3), "idle");
    EXPECT_EQ(ended_for_a_connection(2), "newer idle");
    EXPECT_EQ(ended_for_a_connection(1), "the page's call");
}

// The page's next connection, its head arriving, is the newest of those that have sent bytes:
// readers that stopped taking their answers before it go before it.
TEST_F(ConnectionRoom, OfThoseThatHaveSentBytesTheOneSoLongestGoesFirst) {
    add("stopped first", &ConnectionRegistry::stalled);
    add("head arriving", &ConnectionRegistry::spare, 100);
    add("stopped later", &ConnectionRegistry::stalled);
    add("refusal", &ConnectionRegistry::writing);
    add("the page's head", &ConnectionRegistry::spare, 100);
    add("idle", &ConnectionRegistry::silent);
    EXPECT_EQ(ended_for_a_connection(6), "idle");
    EXPECT_EQ(ended_for_a_connection(5), "stopped first");
    EXPECT_EQ(ended_for_a_connection(4), "head arriving");
    EXPECT_EQ(ended_for_a_connection(3), "stopped later");
    EXPECT_EQ(ended_for_a_connection(2), "refusal");
    EXPECT_EQ(ended_for_a_connection(1), "the page's head");
}

TEST_F(ConnectionRoom, AReaderThatTakesItsAnswerAgainIsKeptAgain) {
    FakeConnection& reader = add("reader", &ConnectionRegistry::kept);
    registry.stalled(reader.entry);
    registry.kept(reader.entry);
    add("idle", &ConnectionRegistry::silent);
    EXPECT_TRUE(registry.make_room(0, 0, false));
    EXPECT_EQ(ended(), (std::vector<std::string>{"idle"}));
}

// A head that has only just arrived is read before it can be ended for room: the page's call, its
// bytes in but not yet read while the host takes a crowd reconnecting as fast as it is ended, is
// not the one that goes for the next of them. Silent connections and stalled answers still go.
// (Ending the spare connection there longest, the page's call went every time beside 3,000
// clients that never read, with the host limited to 3,000 descriptors.)
// The host hands a crowd's memory back once it sees the crowd has gone, looking once a second;
// a crowd that came and went between two looks left it holding all the crowd's buffers.
TEST_F(ConnectionRoom, APeakBetweenTwoLooksIsSeen) {
    auto& before = add("before", nullptr, 100);
    EXPECT_EQ(registry.take_peak().connections, 1u);
    for (int i = 0; i < 3; ++i) add("crowd" + std::to_string(i), &ConnectionRegistry::spare, 1000);
    for (std::size_t i = 1; i < held.size(); ++i) held[i]->close_now();
    before.close_now();
    const ConnectionRegistry::Peak peak = registry.take_peak();
    EXPECT_EQ(peak.connections, 4u);
    EXPECT_EQ(peak.bytes, 3100u);
    // And counting starts again from what is held now.
    const ConnectionRegistry::Peak next = registry.take_peak();
    EXPECT_EQ(next.connections, 0u);
    EXPECT_EQ(next.bytes, 0u);
}

TEST(ConnectionRoomGrace, AHeadThatHasJustArrivedIsNotEndedForRoom) {
    ConnectionRegistry registry;  // the host's own grace
    std::vector<std::shared_ptr<FakeConnection>> held;
    auto add = [&](const std::string& name, void (ConnectionRegistry::*what)(ConnectionRegistry::Entry), bool unread) {
        auto connection = std::make_shared<FakeConnection>(registry, name);
        connection->entry = registry.add(connection);
        connection->unread = unread;
        if (what) (registry.*what)(connection->entry);
        held.push_back(connection);
        return connection;
    };
    const auto page = add("the page's call", nullptr, true);
    const auto idle = add("idle", nullptr, false);
    const auto stopped = add("stopped reader", &ConnectionRegistry::stalled, false);
    const auto head = add("head arriving", &ConnectionRegistry::spare, false);
    const auto reader = add("reader", &ConnectionRegistry::kept, false);

    EXPECT_TRUE(registry.make_room(5, 1u << 30, true));
    EXPECT_TRUE(idle->closed());
    EXPECT_TRUE(registry.make_room(4, 1u << 30, true));
    EXPECT_TRUE(stopped->closed());
    EXPECT_FALSE(registry.make_room(3, 1u << 30, true)) << "a head that had just arrived was ended";
    EXPECT_FALSE(page->closed());
    EXPECT_FALSE(head->closed());
    EXPECT_FALSE(reader->closed());
    EXPECT_EQ(registry.size(), 3u);
}

}  // namespace
}  // namespace vosterly::serve
