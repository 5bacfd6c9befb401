/*
 * Opens a crowd of TCP connections to a host on the loopback address, each acting as one kind of
 * client: one that never reads a response, reads slowly, sends an unfinished or many-line head,
 * sits idle, or sends a refused request and then keeps sending. The constructor builds the request
 * texts once, opens every member and only then starts keeper_, which runs keep_up until stop sets
 * stopping_. keep_up polls the members, reopens those the host ends, opens connections that it
 * closes or resets at once, and paces the slow readers in tenths of a second.
 */
#include "support/client_crowds.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;

// A small receive buffer and small segments, so that the host cannot hand a whole file to the
// kernel and be done: the kernel sizes a connection's send buffer by its segments, which the
// loopback address otherwise makes 64 KiB each.
constexpr int receive_buffer_bytes = 4096;
// Used as TCP_MAXSEG, for the small segments described above.
constexpr int segment_bytes = 536;
// Padding in a head whose end never comes.
constexpr std::size_t head_bytes_sent = 56 * 1024;
constexpr std::size_t next_head_bytes = 16 * 1024;
// 32 KiB a second, read in tenths.
constexpr std::size_t slow_read_bytes = 32 * 1024 / 10;
constexpr std::size_t flood_piece_bytes = 64 * 1024;
// Each line is "a:\r\n", 4 bytes, so the lines alone come to 64,000 bytes.
constexpr int many_head_lines = 16'000;
// Pieces of the head of many lines, each ending inside a line.
constexpr std::size_t many_line_piece_bytes = 4'001;

// Answers the connected descriptor, or -1. The options are set before connect, where the receive
// buffer and segment size take part in the handshake.
int connect_to(int port, bool small_receive_buffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (small_receive_buffer) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment_bytes, sizeof segment_bytes);
    }
    // A send that cannot go on for 5 seconds fails instead of blocking, which ends send_all with
    // false.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// In pieces of `piece_bytes` each (all at once for 0), each sent on its own.
bool send_all(int fd, const std::string& bytes, std::size_t piece_bytes = 0) {
    // send may take fewer bytes than asked, so the loop goes on from `sent`; 10,000 bytes in
    // pieces of 4,001 go as 4,001, 4,001 and 1,998 at most.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const std::size_t piece = piece_bytes > 0 ? std::min(piece_bytes, bytes.size() - sent) : bytes.size() - sent;
        const ssize_t n = ::send(fd, bytes.data() + sent, piece, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether the host has closed the connection (or sent something, which for these clients
// means it is done with them too).
bool ended_by_host(int fd) {
    // Whatever is read is thrown away. 0 means a close, more than 0 means data, and -1 with EAGAIN
    // means the connection is still open; any other error counts as ended.
    char byte[4096];
    const ssize_t n = ::recv(fd, byte, sizeof byte, MSG_DONTWAIT);
    if (n >= 0) return true;
    return errno != EAGAIN && errno != EWOULDBLOCK;
}

}  // namespace

ClientCrowd::ClientCrowd(int port, const std::string& asset_path, CrowdSizes sizes)
    : port_(port), opened_and_closed_(sizes.opened_and_closed), opened_and_reset_(sizes.opened_and_reset) {
    const std::string host_line = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    asset_request_ = "GET " + asset_path + " HTTP/1.1\r\n" + host_line + "\r\n";
    // A whole GET followed by the start of a second head with 16 KiB of padding and no end.
    asset_with_next_head_ = asset_request_ + "GET " + asset_path + " HTTP/1.1\r\nX-Pad: " + std::string(next_head_bytes, 'a');
    unfinished_head_ = "POST /ipc/get_tags HTTP/1.1\r\n" + host_line + "X-Pad: " + std::string(head_bytes_sent, 'a');
    many_line_head_ = "POST /ipc/get_tags HTTP/1.1\r\n" + host_line;
    for (int i = 0; i < many_head_lines; ++i) many_line_head_ += "a:\r\n";
    // Declares a body of 1,000,000,000 bytes; refused_with_a_little_ sends 4096 bytes of it.
    refused_head_ = "POST /ipc/get_tags HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 1000000000\r\n\r\n";
    refused_with_a_little_ = refused_head_ + std::string(4096, 'b');
    for (int i = 0; i < sizes.never_reading; ++i) open(Kind::Quiet, &asset_request_);
    for (int i = 0; i < sizes.never_reading_with_next_head; ++i) open(Kind::Quiet, &asset_with_next_head_);
    for (int i = 0; i < sizes.slow_readers; ++i) open(Kind::Slow, &asset_request_);
    for (int i = 0; i < sizes.unfinished_heads; ++i) open(Kind::Quiet, &unfinished_head_);
    for (int i = 0; i < sizes.many_line_heads; ++i) open(Kind::Quiet, &many_line_head_, many_line_piece_bytes);
    for (int i = 0; i < sizes.byte_a_second_readers; ++i) open(Kind::ByteASecond, &asset_request_);
    for (int i = 0; i < sizes.idle; ++i) open(Kind::KeptUp, nullptr);
    for (int i = 0; i < sizes.refused_then_a_little; ++i) open(Kind::KeptUp, &refused_with_a_little_);
    for (int i = 0; i < sizes.refused_then_flooding; ++i) open(Kind::Flooding, &refused_head_);
    // The thread starts last, so members_ no longer grows while keep_up walks it.
    keeper_ = std::thread([this] { keep_up(); });
}

bool ClientCrowd::open(Kind kind, const std::string* request, std::size_t piece_bytes) {
    const int fd = connect_to(port_, kind == Kind::Quiet || kind == Kind::Slow);
    if (fd < 0) return false;
    // The member is recorded before its request is sent, so one whose send fails is still closed
    // by stop.
    members_.push_back(Member{fd, kind, request});
    // A connection the host has ended to make room fails here; it still counts as opened.
    if (request) (void)send_all(fd, *request, piece_bytes);
    // The request goes out blocking, so it is sent whole; only later flood sends are non-blocking.
    if (kind == Kind::Flooding) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ++opened_;
    return true;
}

void ClientCrowd::keep_up() {
    const std::string piece(flood_piece_bytes, 'c');
    std::vector<char> buffer(slow_read_bytes);
    std::vector<pollfd> watched;
    auto next_read = std::chrono::steady_clock::now();
    while (!stopping_) {
        watched.clear();
        for (const Member& member : members_) {
            short events = 0;
            if (member.kind == Kind::KeptUp) events = POLLIN;
            if (member.kind == Kind::Flooding) events = POLLIN | POLLOUT;
            // A member with nothing to watch gets fd -1, which poll ignores, so watched[i] still
            // matches members_[i].
            watched.push_back(pollfd{events ? member.fd : -1, events, 0});
        }
        ::poll(watched.data(), watched.size(), 100);
        for (std::size_t i = 0; i < watched.size() && !stopping_; ++i) {
            Member& member = members_[i];
            // A member whose reconnect failed keeps fd -1 and is not tried again.
            if (member.fd < 0 || watched[i].revents == 0) continue;
            bool ended = (watched[i].revents & POLLIN) && ended_by_host(member.fd);
            if (!ended && member.kind == Kind::Flooding && (watched[i].revents & POLLOUT)) {
                const ssize_t n = ::send(member.fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                // EAGAIN means the send buffer is full, not that the host has ended the
                // connection.
                ended = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
            }
            if (!ended && (watched[i].revents & (POLLHUP | POLLERR))) ended = true;
            if (!ended) continue;
            // Opened again at once, as a hostile client would.
            ::close(member.fd);
            // Only KeptUp and Flooding members are polled, and they were opened without the small
            // buffer, so they reconnect without it too.
            member.fd = connect_to(port_, false);
            if (member.fd < 0) continue;
            ++reopened_;
            if (member.request) (void)send_all(member.fd, *member.request);
            if (member.kind == Kind::Flooding) ::fcntl(member.fd, F_SETFL, ::fcntl(member.fd, F_GETFL) | O_NONBLOCK);
        }
        // Each pass opens and closes this many connections, about ten passes a second when nothing
        // is ready.
        for (int i = 0; i < opened_and_closed_ && !stopping_; ++i) {
            const int fd = connect_to(port_, false);
            if (fd >= 0) ::close(fd);
        }
        for (int i = 0; i < opened_and_reset_ && !stopping_; ++i) {
            const int fd = connect_to(port_, false);
            if (fd < 0) continue;
            // Linger on with zero time makes close reset the connection instead of closing it
            // normally.
            const linger abort_on_close{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
            ::close(fd);
        }
        if (std::chrono::steady_clock::now() >= next_read) {
            // Every tenth tick starts a second: tenths_ 10, 20, 30 and so on.
            const bool second_begins = ++tenths_ % 10 == 0;
            // next_read moves by fixed steps, not from now, so a late pass leaves it behind and
            // the next pass reads again, keeping the rate over time.
            next_read += 100ms;
            for (const Member& member : members_) {
                // A Slow member takes up to 3276 bytes a tick, about 32 KiB a second.
                if (member.kind == Kind::Slow) (void)::recv(member.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (member.kind == Kind::ByteASecond && second_begins)
                    (void)::recv(member.fd, buffer.data(), 1, MSG_DONTWAIT);
            }
        }
    }
}

ClientCrowd::~ClientCrowd() { stop(); }

void ClientCrowd::stop() {
    // Set before the join, so keep_up ends within one poll timeout; the sockets are closed only
    // once the thread is gone.
    stopping_ = true;
    if (keeper_.joinable()) keeper_.join();
    for (const Member& member : members_)
        if (member.fd >= 0) ::close(member.fd);
    members_.clear();
}

}  // namespace vosterly::test
