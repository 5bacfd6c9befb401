#pragma once
// Every connection the loopback host holds, and what each is doing, on the host's one serving
// thread. Every connection counts against the host's bounds: the connections it may hold at
// once, and the bytes their buffers may hold. A connection holding nothing the page is waiting
// on is spare: one waiting for a request's head (a new one, one between requests, one whose
// head is still arriving), one writing an answer (which its reader may never take), one reading
// and dropping what follows a refusal. When room is needed, a spare connection goes: for
// another connection, the one spare longest; for bytes, the one that has held bytes longest.
// So a new connection always gets in, and a crowd of any kind costs a bounded amount of
// memory. A connection whose call is under way (its command running, its body arriving) or with
// an event stream open is kept.
#include <chrono>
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
public:
    enum class Doing { Waiting, Writing, Kept };

private:
    struct Slot {
        std::weak_ptr<HeldConnection> connection;
        std::size_t bytes = 0;
        Doing doing = Doing::Waiting;
        std::chrono::steady_clock::time_point since;
    };

public:
    using Entry = std::list<Slot>::iterator;

    // A new connection, waiting for its first head.
    Entry add(std::weak_ptr<HeldConnection> connection);
    void remove(Entry entry);

    // From now on waiting on its client (for a head, or to drop what follows a refusal), writing
    // an answer, or kept; each is the newest of the spare ones once it is waiting or writing.
    void waiting(Entry entry) { now_doing(entry, Doing::Waiting); }
    void writing(Entry entry) { now_doing(entry, Doing::Writing); }
    void kept(Entry entry) { now_doing(entry, Doing::Kept); }

    // The bytes a connection's buffers hold now.
    void holds_bytes(Entry entry, std::size_t bytes);

    // Ends spare connections until the host holds fewer than `most_connections` (with room for
    // one more when `for_new`) and the connections hold at most `most_bytes`; whether any was
    // ended.
    bool make_room(std::size_t most_connections, std::size_t most_bytes, bool for_new);

    // Closes every connection, or only the ones waiting on their clients.
    void close_all();
    void close_waiting();

    std::size_t size() const { return empty_.size() + holding_.size() + kept_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    std::list<Slot>& list_of(const Slot& slot);
    void now_doing(Entry entry, Doing doing);
    // Closes the spare connection that has been spare longest, or of those holding bytes the one
    // that has held them longest; false when there is none.
    bool drop_spare(bool holding_only);
    void drop(Entry entry);

    // The spare connections, by whether they hold bytes, each in the order they became what they
    // are (the longest first); and the kept ones.
    std::list<Slot> empty_;
    std::list<Slot> holding_;
    std::list<Slot> kept_;
    std::size_t bytes_ = 0;
};

}  // namespace vosterly::serve
