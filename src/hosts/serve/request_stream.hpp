#pragma once
// One request of the loopback host as the HTTP library reads it and writes its answer. Its head
// has arrived already (WaitingConnections read it); its body must arrive before the request's
// deadline, however its bytes trickle in (the library times out each read on its own, so a byte
// every few seconds kept a request open for good). Reading stops when the server stops.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace vosterly::serve {

class RequestStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    // `received`: what the connection has sent so far, the whole head first. The request must
    // be read whole by `deadline`. `server_socket` goes to INVALID_SOCKET when the server stops.
    RequestStream(socket_t sock, std::string received, Clock::time_point deadline,
                  const std::atomic<socket_t>& server_socket, std::chrono::seconds write_timeout);

    // The request has no body: reading it gives the end at once.
    void end_of_body() { body_ended_ = true; }

    // The request's reading failed: the deadline passed, the client left or the socket failed.
    // The connection is of no further use.
    bool failed() const { return failed_; }
    bool deadline_passed() const { return deadline_passed_; }

    // What has arrived and was not read: the beginning of the client's next request.
    std::string unread() const { return buffer_.substr(start_); }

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
    bool body_ended_ = false;
    bool failed_ = false;
    bool deadline_passed_ = false;
};

}  // namespace vosterly::serve
