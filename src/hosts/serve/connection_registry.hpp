#pragma once
// Every connection the loopback host holds, and what each is doing, on the host's one serving
// thread. Every connection counts against the host's bounds: the connections it may hold at
// once, and the bytes their buffers may hold. When room is needed, a connection the page is not
// waiting on goes, in this order:
// - one that has sent nothing (a new one, one between requests): it loses nothing;
// - then one that has sent bytes but holds nothing the page waits on (a head still arriving, a
//   refusal being written, what follows a refusal being dropped), or an answer to a request that
//   passed the host's checks whose reader has stopped taking it: for another connection the one
//   that has been so longest, for bytes the one that has held bytes longest, answers stopped
//   last.
// A connection that has become spare within the last second (a head that has just arrived, not
// yet read by a host busy taking a crowd's connections) is not ended for room either: the page's
// own head is one of them until the host comes to read it, and a crowd reconnecting as fast as
// it is ended would otherwise end it before it is ever read.
// A connection whose request passed the checks (its body arriving, its command running, its
// answer being taken) or with an event stream open is kept: it is never ended to make room. So
// a new connection gets in whenever a crowd holds anything it can spare, and a crowd of any
// kind costs a bounded amount of memory.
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
    // Whether its client has sent bytes the host has not read yet.
    virtual bool has_unread_bytes() { return false; }
};

class ConnectionRegistry {
public:
    enum class Doing { Silent, Spare, Writing, Stalled, Kept };

private:
    struct Slot {
        std::weak_ptr<HeldConnection> connection;
        std::size_t bytes = 0;
        Doing doing = Doing::Silent;
        std::chrono::steady_clock::time_point since;
    };

public:
    using Entry = std::list<Slot>::iterator;

    // `fresh` is how long a connection that has just become spare is left alone.
    explicit ConnectionRegistry(std::chrono::steady_clock::duration fresh = std::chrono::seconds(1)) : fresh_(fresh) {}

    // A new connection, silent until its client sends something.
    Entry add(std::weak_ptr<HeldConnection> connection);
    void remove(Entry entry);

    // From now on: waiting for a request's first byte; holding nothing the page waits on, its
    // client having sent bytes (writing a refusal, or not); writing an answer its reader has
    // stopped taking; or kept. Each is the newest of what it now is.
    void silent(Entry entry) { now_doing(entry, Doing::Silent); }
    void spare(Entry entry) { now_doing(entry, Doing::Spare); }
    void writing(Entry entry) { now_doing(entry, Doing::Writing); }
    void stalled(Entry entry) { now_doing(entry, Doing::Stalled); }
    void kept(Entry entry) { now_doing(entry, Doing::Kept); }

    // The bytes a connection's buffers hold now.
    void holds_bytes(Entry entry, std::size_t bytes);

    // Ends connections that can be spared until the host holds fewer than `most_connections`
    // (with room for one more when `for_new`) and the connections hold at most `most_bytes`;
    // whether any was ended.
    bool make_room(std::size_t most_connections, std::size_t most_bytes, bool for_new);

    // Closes every connection, or only the ones waiting on their clients.
    void close_all();
    void close_waiting();

    std::size_t size() const { return silent_.size() + sent_.size() + holding_.size() + stalled_.size() + kept_.size(); }
    std::size_t bytes() const { return bytes_; }

    // The most connections, and the most bytes, held at any moment since the last time this
    // was asked (or since the start), which counts afresh from what is held now: a crowd that
    // came and went between two looks is seen.
    struct Peak {
        std::size_t connections = 0;
        std::size_t bytes = 0;
    };
    Peak take_peak();

private:
    std::list<Slot>& list_of(const Slot& slot);
    void now_doing(Entry entry, Doing doing);
    // Closes the connection that is first to go for another connection, or for bytes (of those
    // holding bytes); false when there is none that may go.
    bool drop_for_connection();
    bool drop_for_bytes();
    void drop(Entry entry);

    // Each list in the order its connections became what they are, the longest first: silent
    // ones; spare ones that hold no bytes, and those that do; stalled answers; kept ones.
    std::list<Slot> silent_;
    std::list<Slot> sent_;
    std::list<Slot> holding_;
    std::list<Slot> stalled_;
    std::list<Slot> kept_;
    std::size_t bytes_ = 0;
    Peak peak_;
    std::chrono::steady_clock::duration fresh_;
};

}  // namespace vosterly::serve
