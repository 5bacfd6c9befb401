#pragma once
// Every connection the loopback host holds, and what each is doing, on the host's one serving
// thread. A connection waiting for a request's head (a new one, one between requests, one whose
// head is still arriving) may be dropped to make room: when the host holds as many connections
// as it may, or the heads still arriving hold as many bytes as they may, the one that has waited
// longest goes, so a new connection always gets in and a crowd of unfinished heads costs a
// bounded amount of memory. A connection with a request under way, an answer going out or an
// event stream open is kept.
#include <cstddef>
#include <list>
#include <memory>

namespace vosterly::serve {

// What the registry can ask of a connection.
class HeldConnection {
public:
    virtual ~HeldConnection() = default;
    // Closes the socket at once, cancelling what it waits for; leaves the registry.
    virtual void close_now() = 0;
};

class ConnectionRegistry {
    struct Slot {
        std::weak_ptr<HeldConnection> connection;
        std::size_t head_bytes = 0;
        bool waiting = true;
    };

public:
    using Entry = std::list<Slot>::iterator;

    // A new connection, waiting for its first head.
    Entry add(std::weak_ptr<HeldConnection> connection);
    void remove(Entry entry);

    // Waiting for a head from now on (the newest of those waiting), or no longer.
    void waiting(Entry entry);
    void busy(Entry entry);

    // The bytes a waiting connection holds of its head so far.
    void holds_head_bytes(Entry entry, std::size_t bytes);

    // Drops the waiting connections that have waited longest until the host holds fewer than
    // `most_connections` (with room for one more when `for_new`) and the heads hold at most
    // `most_head_bytes`.
    void make_room(std::size_t most_connections, std::size_t most_head_bytes, bool for_new);

    // Closes every connection, or only the waiting ones.
    void close_all();
    void close_waiting();

    std::size_t size() const { return waiting_.size() + busy_.size(); }
    std::size_t head_bytes() const { return head_bytes_; }

private:
    // Closes the longest waiting connection; false when none waits.
    bool drop_oldest_waiting();

    std::list<Slot> waiting_;  // the longest waiting first
    std::list<Slot> busy_;
    std::size_t head_bytes_ = 0;
};

}  // namespace vosterly::serve
