/*
 * Wraps one TCP socket to the loopback address, with a private buffer of bytes received but not
 * yet consumed. The readers first look in that buffer and only then poll and recv more, removing
 * exactly what they hand back, so pipelined answers come out one at a time in order. closed_ stays
 * set once a recv returns zero or an error, and every reader then stops waiting. A failed connect
 * leaves fd_ at -1, which connected() reports.
 */
#include "helpers/raw_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace vosterly::test {

using Clock = std::chrono::steady_clock;

RawConnection::RawConnection(int port, int receive_buffer_bytes) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // Both options are set before connect, while the receive buffer can still shape the window
    // offered to the host.
    if (receive_buffer_bytes > 0) {
        // Small segments too: the kernel sizes the host's send buffer by them, and would otherwise
        // take a whole page file from the host at once.
        constexpr int segment_bytes = 536;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
        ::setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &segment_bytes, sizeof segment_bytes);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connect closes the socket and leaves fd_ at -1, so the destructor has nothing to
    // close.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

void RawConnection::half_close() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void RawConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RawConnection::reset() {
    if (fd_ < 0) return;
    // Linger on with a zero timeout makes the following close send a reset instead of an orderly
    // end.
    const linger abort_on_close{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    close();
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE, so send
        // returns false; partial writes loop on what remains.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int RawConnection::read_status(std::chrono::milliseconds within, std::string_view trickle) {
    const auto end = Clock::now() + within;
    auto next_byte = Clock::now() + std::chrono::milliseconds(300);
    for (;;) {
        const std::size_t head_end = received_.find("\r\n\r\n");
        // A head counts once its blank line has arrived and the buffer can hold the three status
        // digits at offset 9 ("HTTP/1.1 200" is 12 bytes). Only the head leaves the buffer; any
        // body stays in it.
        if (head_end != std::string::npos && received_.starts_with("HTTP/1.1 ") && received_.size() >= 12) {
            const int status = std::atoi(received_.c_str() + 9);
            received_.erase(0, head_end + 4);
            return status;
        }
        const auto now = Clock::now();
        // The buffer is checked before closed_ and the deadline, so a head that arrived together
        // with the close is still returned.
        if (closed_ || now >= end) return 0;
        if (!trickle.empty() && now >= next_byte) {
            (void)send(trickle.substr(0, 1));
            next_byte = now + std::chrono::milliseconds(300);
        }
        // When trickling, poll wakes at the next byte's time as well as at the deadline.
        const auto wake = trickle.empty() ? end : std::min(end, next_byte);
        pollfd p{fd_, POLLIN, 0};
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
        // The extra millisecond keeps a wait rounded down to 0 from spinning; a timed-out or
        // interrupted poll loops back to the checks.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(wait, 0) + 1)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // A recv of 0 or an error marks the connection closed; the next pass still returns a head
        // already buffered, otherwise 0.
        if (n <= 0) {
            closed_ = true;
            continue;
        }
        received_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool RawConnection::receive_until(Clock::time_point until) {
    if (closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // A poll that returns early answers true while time is left and false at the deadline, so
    // callers retry until the deadline.
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(wait, 0))) <= 0) return Clock::now() < until;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::optional<RawConnection::Answer> RawConnection::read_answer(std::chrono::milliseconds within, bool to_head_request) {
    const auto end = Clock::now() + within;
    for (;;) {
        const std::size_t head_end = received_.find("\r\n\r\n");
        if (head_end != std::string::npos && received_.starts_with("HTTP/1.1 ")) {
            Answer answer;
            answer.status = std::atoi(received_.c_str() + 9);
            // The head keeps the last header's \r\n but not the blank line, so every header line
            // in it ends with \r\n.
            answer.head = received_.substr(0, head_end + 2);
            std::size_t length = 0;
            // Both spellings are tried with the lower-case one last, which wins when both appear;
            // with neither, the length stays 0.
            for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
                if (auto at = answer.head.find(name); at != std::string::npos)
                    length = std::strtoull(answer.head.c_str() + at + std::char_traits<char>::length(name), nullptr, 10);
            }
            // An answer to HEAD announces a length but carries no body, so none is waited for.
            if (to_head_request) length = 0;
            // Waits until the whole body is buffered: a head of 100 bytes (head_end 96) with
            // Content-Length 20 needs 120 bytes, and only those 120 leave the buffer.
            if (received_.size() >= head_end + 4 + length) {
                answer.body = received_.substr(head_end + 4, length);
                received_.erase(0, head_end + 4 + length);
                return answer;
            }
        }
        if (!receive_until(end)) return std::nullopt;
    }
}

std::optional<std::string> RawConnection::read_some(std::chrono::milliseconds within) {
    const auto end = Clock::now() + within;
    // receive_until can answer true without data when poll was interrupted, hence the loop.
    while (received_.empty()) {
        if (!receive_until(end)) break;
    }
    if (received_.empty()) return std::nullopt;
    // Everything buffered is handed over at once and the buffer left empty.
    return std::exchange(received_, std::string());
}

bool RawConnection::closed_within(std::chrono::milliseconds within) {
    const auto end = Clock::now() + within;
    while (!closed_) {
        pollfd p{fd_, POLLIN, 0};
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // Bytes read here are dropped; a timeout answers false while the connection is still open.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(wait, 0))) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) closed_ = true;
    }
    return true;
}

}  // namespace vosterly::test
