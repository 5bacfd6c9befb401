/*
 * Feeds one request's body to the HTTP library, and writes its answer, over a socket that does not
 * block. Reads take from a buffer that starts with what the connection already sent. Once that is
 * used up, fill waits with poll for more, always against the one deadline of the whole request, so
 * a trickling client cannot stretch it. Waits poll in steps of at most 100 ms and check between
 * steps whether the shared server socket went invalid; that stops reading but not writing. A
 * failed read leaves the stream failed for good.
 */
#include "hosts/serve/request_stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vosterly::serve {
namespace {

using namespace std::chrono_literals;

// How often a wait looks whether the server is stopping.
constexpr auto stop_check_interval = 100ms;

// Each fill reads at most this much; the buffer is sized to it before recv and cut back to what
// arrived.
constexpr std::size_t read_chunk_bytes = 64 * 1024;

// Fills ip and port from an IPv4 or IPv6 address; any other family leaves both as they were, and a
// failing inet_ntop leaves ip as it was.
void address_text(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) ip = text;
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) ip = text;
        port = ntohs(v6->sin6_port);
    }
}

}  // namespace

RequestStream::RequestStream(socket_t sock, std::string received, Clock::time_point deadline,
                             const std::atomic<socket_t>& server_socket, std::chrono::seconds write_timeout)
    : sock_(sock),
      server_socket_(server_socket),
      write_timeout_(write_timeout),
      buffer_(std::move(received)),
      deadline_(deadline) {}

RequestStream::Wait RequestStream::wait(short events, Clock::time_point until) const {
    // Writing goes on while the server stops: the call that ended it still gets its answer.
    const bool reading = (events & POLLIN) != 0;
    for (;;) {
        if (reading && server_socket_ == INVALID_SOCKET) return Wait::Stopped;
        const auto now = Clock::now();
        if (now >= until) return Wait::TimedOut;
        // With 250 ms left, the waits are 100, 100 and 50 ms; rounding up makes 0.4 ms left wait 1
        // ms rather than spinning on zero.
        const auto step = std::min<Clock::duration>(until - now, stop_check_interval);
        pollfd p{sock_, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(step).count()));
        if (ready > 0) return Wait::Ready;  // an error or hang-up too: the next call reports it
        // A poll error other than EINTR counts as ready, so the send or recv that follows meets
        // the error itself.
        if (ready < 0 && errno != EINTR) return Wait::Ready;
    }
}

bool RequestStream::fill() {
    // Reached only once every buffered byte is taken, so clearing drops nothing unread.
    buffer_.clear();
    start_ = 0;
    for (;;) {
        switch (wait(POLLIN, deadline_)) {
            case Wait::Ready:
                break;
            case Wait::TimedOut:
                // Failing here makes every later read return -1 at once.
                deadline_passed_ = true;
                failed_ = true;
                return false;
            case Wait::Stopped:
                failed_ = true;
                return false;
        }
        buffer_.resize(read_chunk_bytes);
        ssize_t n;
        do {
            n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
        } while (n < 0 && errno == EINTR);
        // The socket does not block: a wake-up with nothing to read waits again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // Zero is the client's orderly end and a negative count any other error; the buffer is
        // emptied so unread() returns nothing.
        if (n <= 0) {
            buffer_.clear();
            failed_ = true;
            return false;
        }
        buffer_.resize(static_cast<std::size_t>(n));
        return true;
    }
}

ssize_t RequestStream::read(char* ptr, size_t size) {
    if (failed_) return -1;
    if (body_ended_) return 0;
    // With 10 bytes buffered and size 4096, this returns 10; the next call refills.
    if (start_ == buffer_.size() && !fill()) return -1;
    const std::size_t n = std::min(size, buffer_.size() - start_);
    std::memcpy(ptr, buffer_.data() + start_, n);
    start_ += n;
    return static_cast<ssize_t>(n);
}

bool RequestStream::is_readable() const {
    // Buffered bytes count as readable without waiting; otherwise this waits for data, the
    // deadline or the stop.
    return start_ < buffer_.size() || (!failed_ && wait(POLLIN, deadline_) == Wait::Ready);
}

bool RequestStream::is_writable() const { return wait(POLLOUT, Clock::now() + write_timeout_) == Wait::Ready; }

ssize_t RequestStream::write(const char* ptr, size_t size) {
    for (;;) {
        // Each attempt gets a fresh timeout from now, so a reader that keeps taking bytes keeps
        // the answer going. MSG_NOSIGNAL makes a closed peer an error, not SIGPIPE.
        if (wait(POLLOUT, Clock::now() + write_timeout_) != Wait::Ready) return -1;
        ssize_t n;
        do {
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return n;
    }
}

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // A failing getpeername leaves ip and port untouched.
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
}

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
}

}  // namespace vosterly::serve
