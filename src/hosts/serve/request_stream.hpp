#pragma once
// One connection of the loopback host as the HTTP library reads and writes it, with the bounds
// the library does not keep: each request must arrive whole, head and body, before its
// deadline, however its bytes trickle in (the library times out each read on its own, so a
// byte every few seconds kept a request open for good), and its head may be only so long
// (the library reads any number of header lines). Reading stops when the server stops.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace vosterly::serve {

class RequestStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    // `server_socket` goes to INVALID_SOCKET when the server stops.
    RequestStream(socket_t sock, const std::atomic<socket_t>& server_socket, std::chrono::seconds write_timeout);

    // Waits up to `idle` for the first byte of the next request; false when none came or the
    // server stopped. (A client that has left is found by the read that follows.)
    bool wait_for_request(std::chrono::milliseconds idle);

    // Starts a request: it must be read whole by `deadline`, its head in `most_head_bytes`.
    void begin_request(Clock::time_point deadline, std::size_t most_head_bytes);

    // The request has no body: reading it gives the end at once, until the next request.
    void end_of_body() { body_ended_ = true; }

    // The request's reading failed: the deadline passed, the head grew too long, the client
    // left or the socket failed. The connection is of no further use.
    bool failed() const { return failed_; }
    bool deadline_passed() const { return deadline_passed_; }
    bool head_too_long() const { return head_too_long_; }

    // After an answer that refused a request whose body was left unread: tells the client no
    // more comes, then reads and drops what it still sends until it closes or `until`, so that
    // closing does not reset the connection before the client has read the answer.
    void drain_until(Clock::time_point until);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return sock_; }

private:
    enum class Wait { Ready, TimedOut, Stopped };
    // Waits for `events` on the socket until `until`, looking in between whether the server
    // stops.
    Wait wait(short events, Clock::time_point until) const;
    // Reads what has arrived into the buffer; false on failure or end.
    bool fill();

    socket_t sock_;
    const std::atomic<socket_t>& server_socket_;
    std::chrono::seconds write_timeout_;
    std::string buffer_;
    std::size_t start_ = 0;  // unread bytes of buffer_ begin here
    Clock::time_point deadline_;
    std::size_t head_left_ = 0;
    bool in_head_ = false;
    bool body_ended_ = false;
    std::size_t line_length_ = 0;  // bytes of the head's current line read so far
    bool line_is_cr_ = false;      // the current line so far is one carriage return
    bool failed_ = false;
    bool deadline_passed_ = false;
    bool head_too_long_ = false;
};

}  // namespace vosterly::serve
