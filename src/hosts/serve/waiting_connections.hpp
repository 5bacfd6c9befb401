#pragma once
// The loopback host's connections while none of their requests is being served: just accepted,
// between one request and the next, or closing after a refusal. One thread watches them all
// with epoll, reads each request's head as it comes in and hands a connection on only once its
// head is whole, so a client that connects and sends nothing, or sends its head a byte at a
// time, holds no thread of the host's, however many such clients there are. This thread also
// keeps their deadlines: a connection silent for too long is closed, a head not whole by its
// request's deadline is answered 408, and a head the host does not read (see RequestHeadReader)
// is answered with its refusal; each such answer is written here, and the connection then
// closes.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hosts/serve/request_head.hpp"

namespace vosterly::serve {

using ConnectionClock = std::chrono::steady_clock;

// A connection handed on because a whole request head has arrived on it.
struct ReadyConnection {
    int fd = -1;
    std::string received;                              // the head and whatever came after it
    ConnectionClock::time_point request_deadline;      // the request must arrive whole by then
    std::size_t requests_answered = 0;                 // on this connection, before this one
};

struct WaitLimits {
    std::chrono::milliseconds silence;           // closed after sending nothing for this long
    std::chrono::milliseconds request_deadline;  // from a request's first byte to its last
    HeadLimits head;
};

class WaitingConnections {
public:
    // Takes a connection whose head has arrived; false when it cannot serve it (the connection
    // is then closed unanswered).
    using Ready = std::function<bool(ReadyConnection)>;
    // The whole answer, head and body, to a request refused with `status` for `text`.
    using RefusalAnswer = std::function<std::string(int status, const std::string& text)>;

    WaitingConnections(WaitLimits limits, Ready ready, RefusalAnswer refusal_answer);
    ~WaitingConnections();
    WaitingConnections(const WaitingConnections&) = delete;
    WaitingConnections& operator=(const WaitingConnections&) = delete;

    // Listens on 127.0.0.1:`port`, a free port for 0, and answers the port. The error says why
    // it could not.
    std::expected<int, std::string> listen(int port);
    int listening_socket() const { return listening_; }

    // Accepts and watches connections until stop(); closes every connection it still holds and
    // the listening socket before it returns.
    void run();

    // Ends run(); from any thread.
    void stop();

    // A connection whose request has been answered waits here for its next one; `received` is
    // what it has sent of that already. From any thread; after run() has ended it is closed.
    void wait_for_next_request(int fd, std::string received, std::size_t requests_answered);

    // A connection to close after its answer: nothing more is sent, and what the client still
    // sends is read and dropped until it closes or `until`, since closing over unread bytes
    // resets the connection and the client could lose the answer. From any thread.
    void close_after_answer(int fd, ConnectionClock::time_point until);

    // How many connections are held here now.
    std::size_t held();

private:
    enum class State { Silent, ReadingHead, Closing };
    struct Held {
        State state = State::Silent;
        std::string received;
        std::optional<RequestHeadReader> head;
        std::size_t requests_answered = 0;
        ConnectionClock::time_point deadline;  // of its state: silence, the request, closing
        std::string outgoing;                  // Closing: what is still to be written
    };
    struct Returned {
        int fd;
        std::string received;
        std::size_t requests_answered;
        std::optional<ConnectionClock::time_point> closing_until;
    };

    void give_back(Returned returned);
    void take_returned(ConnectionClock::time_point now);
    void accept_new(ConnectionClock::time_point now);
    void on_event(int fd, std::uint32_t events, ConnectionClock::time_point now);
    void read_head(int fd, Held& held, ConnectionClock::time_point now);
    void look_at_head(int fd, Held& held, ConnectionClock::time_point now);
    void hand_on(int fd, Held& held);
    void refuse(int fd, Held& held, int status, const std::string& text, ConnectionClock::time_point now);
    // False when the connection was closed meanwhile.
    bool write_outgoing(int fd, Held& held);
    void drain(int fd);
    void expire(ConnectionClock::time_point now);
    // Watches `fd` from now on; nothing when it cannot (it is closed then).
    Held* hold(int fd, Held held, std::uint32_t events);
    void set_deadline(int fd, Held& held, ConnectionClock::time_point deadline);
    void watch(int fd, std::uint32_t events);
    void forget(int fd);
    void close_held(int fd);
    int wait_timeout_ms(ConnectionClock::time_point now) const;

    const WaitLimits limits_;
    Ready ready_;
    RefusalAnswer refusal_answer_;
    int listening_ = -1;
    int epoll_ = -1;
    int wake_ = -1;  // an eventfd: connections given back, or stop()
    std::unordered_map<int, Held> held_;
    std::set<std::pair<ConnectionClock::time_point, int>> deadlines_;
    std::optional<ConnectionClock::time_point> accepting_again_at_;  // out of descriptors until then
    std::atomic<std::size_t> held_count_{0};

    std::mutex returned_mutex_;
    std::vector<Returned> returned_;
    bool ended_ = false;  // under returned_mutex_: run() has returned
    std::atomic<bool> stopping_{false};
};

}  // namespace vosterly::serve
