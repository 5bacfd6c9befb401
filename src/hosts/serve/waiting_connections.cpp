#include "hosts/serve/waiting_connections.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/core.h>

#include "platform/diagnostics.hpp"
#include "platform/process.hpp"

namespace vosterly::serve {
namespace {

using namespace std::chrono_literals;

// How long a refused or overdue connection is read and dropped at least before it is closed,
// so that its client can read the answer first.
constexpr auto closing_grace = 1s;

// Out of descriptors, accepting waits this long before it tries again (the connections waiting
// to be accepted stay in the listening socket's backlog meanwhile).
constexpr auto accept_pause = 100ms;

// One read of a head takes at most this much; a head is far smaller, and what follows it (a
// body, the next request) is read by the request's own thread.
constexpr std::size_t read_piece_bytes = 16 * 1024;

constexpr std::uint32_t reading = EPOLLIN | EPOLLRDHUP;

}  // namespace

WaitingConnections::WaitingConnections(WaitLimits limits, Ready ready, RefusalAnswer refusal_answer)
    : limits_(limits), ready_(std::move(ready)), refusal_answer_(std::move(refusal_answer)) {}

WaitingConnections::~WaitingConnections() {
    for (const auto& [fd, held] : held_) ::close(fd);
    for (int fd : {listening_, epoll_, wake_})
        if (fd >= 0) ::close(fd);
}

std::expected<int, std::string> WaitingConnections::listen(int port) {
    // Every descriptor is close-on-exec from the start: another thread may start a tool at any
    // moment, and the tool must hold none of the page's connections.
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listening_ < 0) return std::unexpected(os_error_text(errno));
    // Reusing the address of a just-closed listener is all a restart needs; sharing the port
    // (SO_REUSEPORT) would let a second start on a busy port split the calls between two hosts
    // with different tokens.
    int yes = 1;
    ::setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_, SOMAXCONN) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(listening_);
        listening_ = -1;
        return std::unexpected(os_error_text(error));
    }
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || wake_ < 0) return std::unexpected(os_error_text(errno));
    watch(listening_, EPOLLIN);
    epoll_event wake_event{};
    wake_event.events = EPOLLIN;
    wake_event.data.fd = wake_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wake_event) != 0) return std::unexpected(os_error_text(errno));
    return ntohs(address.sin_port);
}

void WaitingConnections::watch(int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) != 0) ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void WaitingConnections::run() {
    if (listening_ < 0 || epoll_ < 0) return;
    epoll_event events[256];
    while (!stopping_) {
        const int ready = ::epoll_wait(epoll_, events, 256, wait_timeout_ms(ConnectionClock::now()));
        if (ready < 0 && errno != EINTR) {
            log_stderr("[ERROR] the loopback host stopped watching its connections: " + os_error_text(errno));
            break;
        }
        const auto now = ConnectionClock::now();
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_) {
                std::uint64_t count;
                while (::read(wake_, &count, sizeof count) > 0) {
                }
                take_returned(now);
            } else if (fd == listening_) {
                accept_new(now);
            } else {
                on_event(fd, events[i].events, now);
            }
        }
        if (accepting_again_at_ && now >= *accepting_again_at_) {
            accepting_again_at_.reset();
            watch(listening_, EPOLLIN);
        }
        expire(now);
    }
    {
        std::lock_guard lock(returned_mutex_);
        ended_ = true;
        for (const Returned& returned : returned_) ::close(returned.fd);
        returned_.clear();
    }
    for (const auto& [fd, held] : held_) ::close(fd);
    held_.clear();
    deadlines_.clear();
    held_count_ = 0;
    ::close(listening_);
    listening_ = -1;
}

void WaitingConnections::stop() {
    stopping_ = true;
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
}

std::size_t WaitingConnections::held() { return held_count_; }

int WaitingConnections::wait_timeout_ms(ConnectionClock::time_point now) const {
    std::optional<ConnectionClock::time_point> next;
    if (!deadlines_.empty()) next = deadlines_.begin()->first;
    if (accepting_again_at_ && (!next || *accepting_again_at_ < *next)) next = accepting_again_at_;
    if (!next) return -1;
    if (*next <= now) return 0;
    // Rounded up: waking a little early would only find nothing due and wait again at once.
    return static_cast<int>(std::min<std::int64_t>(
        std::chrono::ceil<std::chrono::milliseconds>(*next - now).count(), 60'000));
}

void WaitingConnections::wait_for_next_request(int fd, std::string received, std::size_t requests_answered) {
    give_back(Returned{fd, std::move(received), requests_answered, std::nullopt});
}

void WaitingConnections::close_after_answer(int fd, ConnectionClock::time_point until) {
    give_back(Returned{fd, {}, 0, until});
}

void WaitingConnections::give_back(Returned returned) {
    {
        std::lock_guard lock(returned_mutex_);
        if (!ended_) {
            returned_.push_back(std::move(returned));
            const std::uint64_t one = 1;
            (void)!::write(wake_, &one, sizeof one);
            return;
        }
    }
    ::close(returned.fd);
}

void WaitingConnections::take_returned(ConnectionClock::time_point now) {
    std::vector<Returned> returned;
    {
        std::lock_guard lock(returned_mutex_);
        returned.swap(returned_);
    }
    for (Returned& r : returned) {
        Held held;
        held.requests_answered = r.requests_answered;
        if (r.closing_until) {
            held.state = State::Closing;
            ::shutdown(r.fd, SHUT_WR);
            if (Held* kept = hold(r.fd, std::move(held), reading)) set_deadline(r.fd, *kept, *r.closing_until);
        } else if (r.received.empty()) {
            if (Held* kept = hold(r.fd, std::move(held), reading)) set_deadline(r.fd, *kept, now + limits_.silence);
        } else {
            // The client sent (part of) its next request with the last one: its deadline runs
            // from now.
            held.state = State::ReadingHead;
            held.received = std::move(r.received);
            held.head.emplace(limits_.head);
            if (Held* kept = hold(r.fd, std::move(held), reading)) {
                set_deadline(r.fd, *kept, now + limits_.request_deadline);
                look_at_head(r.fd, *kept, now);
            }
        }
    }
}

WaitingConnections::Held* WaitingConnections::hold(int fd, Held held, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        return nullptr;
    }
    ++held_count_;
    return &held_.insert_or_assign(fd, std::move(held)).first->second;
}

void WaitingConnections::accept_new(ConnectionClock::time_point now) {
    // A few at a time, so that a flood of new connections does not hold up the waiting ones.
    for (int taken = 0; taken < 64; ++taken) {
        const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (!accepting_again_at_) {
                    log_stderr("[WARNING] the loopback host is out of descriptors for new connections: " +
                               os_error_text(errno));
                }
                accepting_again_at_ = now + accept_pause;
                watch(listening_, 0);
            }
            return;
        }
        // An answer goes out as its envelope's head, its text and its tail: with Nagle's
        // algorithm the last small piece waited for the browser's delayed acknowledgement of the
        // ones before, some 40 ms at the end of every answer.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (Held* held = hold(fd, Held{}, reading)) set_deadline(fd, *held, now + limits_.silence);
    }
}

void WaitingConnections::on_event(int fd, std::uint32_t events, ConnectionClock::time_point now) {
    auto found = held_.find(fd);
    if (found == held_.end()) return;
    Held& held = found->second;
    if (held.state == State::Closing) {
        if ((events & EPOLLOUT) != 0 && !held.outgoing.empty()) {
            if (!write_outgoing(fd, held)) return;
        }
        if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) drain(fd);
        return;
    }
    read_head(fd, held, now);
}

void WaitingConnections::read_head(int fd, Held& held, ConnectionClock::time_point now) {
    char piece[read_piece_bytes];
    ssize_t n;
    do {
        n = ::recv(fd, piece, sizeof piece, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        // The client left, or ended its side before its head was whole: nothing to answer.
        close_held(fd);
        return;
    }
    if (held.state == State::Silent) {
        held.state = State::ReadingHead;
        held.head.emplace(limits_.head);
        set_deadline(fd, held, now + limits_.request_deadline);
    }
    held.received.append(piece, static_cast<std::size_t>(n));
    look_at_head(fd, held, now);
}

void WaitingConnections::look_at_head(int fd, Held& held, ConnectionClock::time_point now) {
    switch (held.head->read(held.received)) {
        case RequestHeadReader::Result::Incomplete:
            return;
        case RequestHeadReader::Result::Complete:
            hand_on(fd, held);
            return;
        case RequestHeadReader::Result::Refused: {
            const HeadRefusal refusal = held.head->refusal();
            refuse(fd, held, refusal.status, refusal.text, now);
            return;
        }
    }
}

void WaitingConnections::hand_on(int fd, Held& held) {
    ReadyConnection ready{fd, std::move(held.received), held.deadline, held.requests_answered};
    forget(fd);
    if (!ready_(std::move(ready))) ::close(fd);
}

void WaitingConnections::refuse(int fd, Held& held, int status, const std::string& text,
                                ConnectionClock::time_point now) {
    held.outgoing = refusal_answer_(status, text);
    held.received.clear();
    held.head.reset();
    // What the client still sends of its request is dropped until its deadline.
    const auto until = std::max(held.deadline, now + closing_grace);
    held.state = State::Closing;
    set_deadline(fd, held, until);
    write_outgoing(fd, held);
}

bool WaitingConnections::write_outgoing(int fd, Held& held) {
    while (!held.outgoing.empty()) {
        const ssize_t n = ::send(fd, held.outgoing.data(), held.outgoing.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch(fd, reading | EPOLLOUT);
            return true;
        }
        if (n <= 0) {
            close_held(fd);
            return false;
        }
        held.outgoing.erase(0, static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
    watch(fd, reading);
    return true;
}

void WaitingConnections::drain(int fd) {
    char scratch[read_piece_bytes];
    ssize_t n;
    do {
        n = ::recv(fd, scratch, sizeof scratch, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) close_held(fd);
}

void WaitingConnections::expire(ConnectionClock::time_point now) {
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        const int fd = deadlines_.begin()->second;
        Held& held = held_.at(fd);
        switch (held.state) {
            case State::Silent:
            case State::Closing:
                close_held(fd);
                break;
            case State::ReadingHead:
                refuse(fd, held, 408,
                       fmt::format("the request did not arrive whole within {} s",
                                   std::chrono::duration_cast<std::chrono::seconds>(limits_.request_deadline).count()),
                       now);
                break;
        }
    }
}

void WaitingConnections::set_deadline(int fd, Held& held, ConnectionClock::time_point deadline) {
    deadlines_.erase({held.deadline, fd});
    held.deadline = deadline;
    deadlines_.insert({deadline, fd});
}

void WaitingConnections::forget(int fd) {
    auto found = held_.find(fd);
    if (found == held_.end()) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    deadlines_.erase({found->second.deadline, fd});
    held_.erase(found);
    --held_count_;
}

void WaitingConnections::close_held(int fd) {
    forget(fd);
    ::close(fd);
}

}  // namespace vosterly::serve
