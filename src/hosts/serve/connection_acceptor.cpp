#include "hosts/serve/connection_acceptor.hpp"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/post.hpp>

#include <algorithm>

#include "hosts/serve/host_connection.hpp"
#include "hosts/serve/serve_limits.hpp"
#include "platform/diagnostics.hpp"

namespace vosterly::serve {
namespace {

namespace net = boost::asio;
using error_code = boost::system::error_code;
using namespace std::chrono_literals;

// Descriptors the program keeps for everything but connections (the database, scans' walks,
// the files it reads and writes, the tools it runs), whatever its limit.
constexpr std::size_t descriptors_kept = 256;

// How many connections, or how many bytes of their buffers, must have gone since the most held
// for their memory to be handed back.
constexpr std::size_t connections_worth_trimming = 256;
constexpr std::size_t bytes_worth_trimming = 8 * 1024 * 1024;

// Read again before every accept and every second: the limit may be lowered while
// the program runs (prlimit), and the connections then give back what it needs for its work.
std::size_t most_connections_allowed() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return max_connections;
    const std::size_t descriptors = static_cast<std::size_t>(limit.rlim_cur);
    return std::clamp<std::size_t>(descriptors > descriptors_kept ? descriptors - descriptors_kept : 1, 1,
                                   max_connections);
}

// A connection reaches the host's queue only once its client's first bytes have arrived, or a
// second after its connect when none have. Taken at its connect, a page's call whose client had
// not yet sent its request (a busy machine may hold its thread a while between the two) was one
// more silent connection to the host, and beside a crowd reconnecting as fast as it was ended it
// was the one ended within milliseconds. Arriving with its request, it is read before it can be
// ended for room; and a connection reset before it sends anything never reaches the host.
// Where the system has no such option the host takes connections at their connect.
void hand_over_once_bytes_arrive(int listening) {
#ifdef TCP_DEFER_ACCEPT
    const int seconds = 1;
    ::setsockopt(listening, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
#else
    (void)listening;
#endif
}

}  // namespace

ConnectionAcceptor::ConnectionAcceptor(std::shared_ptr<ServeContext> context)
    : context_(std::move(context)), acceptor_(context_->io), retry_(context_->io), grace_(context_->io), trim_(context_->io) {
    context_->most_connections = most_connections_allowed();
}

void ConnectionAcceptor::follow_descriptor_limit() {
    context_->most_connections = most_connections_allowed();
    // Also what has become spare since it last counted (an answer whose reader stopped) goes,
    // when the connections hold more than they may.
    if (context_->registry.size() > context_->most_connections || context_->registry.bytes() > max_held_bytes)
        context_->registry.make_room(context_->most_connections, max_held_bytes, false);
}

std::expected<int, std::string> ConnectionAcceptor::listen_on_loopback(int port) {
    error_code error;
    const net::ip::tcp::endpoint at(net::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    // Every descriptor is opened close-on-exec, so that no tool the program runs inherits one.
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (listening < 0) return std::unexpected(error_code(errno, boost::system::system_category()).message());
    acceptor_.assign(at.protocol(), listening, error);
    if (!error) acceptor_.set_option(net::socket_base::reuse_address(true), error);
    if (!error) hand_over_once_bytes_arrive(listening);
    if (!error) acceptor_.bind(at, error);
    if (!error) acceptor_.listen(net::socket_base::max_listen_connections, error);
    if (error) {
        error_code ignored;
        acceptor_.close(ignored);
        return std::unexpected(error.message());
    }
    return acceptor_.local_endpoint().port();
}

void ConnectionAcceptor::serve() {
    if (!acceptor_.is_open()) return;
    accept_next();
    watch_memory();
    context_->io.run();
}

void ConnectionAcceptor::watch_memory() {
    follow_descriptor_limit();
    // A crowd of connections leaves the allocator's heaps holding its buffers, freed but kept
    // for reuse; once most of a crowd has gone, what is free goes back to the system.
    // The peaks, not what is held now: a crowd may come and go within a second.
    const ConnectionRegistry::Peak peak = context_->registry.take_peak();
    most_since_trim_ = std::max(most_since_trim_, peak.connections);
    most_bytes_since_trim_ = std::max(most_bytes_since_trim_, peak.bytes);
    const bool crowd_left = most_since_trim_ > context_->registry.size() + connections_worth_trimming ||
                            most_bytes_since_trim_ > context_->registry.bytes() + bytes_worth_trimming;
    if (crowd_left || trim_again_) {
        ::malloc_trim(0);
        // A connection leaves the registry when it closes, but its buffers go only once the
        // handlers it cancelled have run, which may be after this round: what the last of a
        // crowd held is handed back on the next.
        trim_again_ = crowd_left;
        most_since_trim_ = context_->registry.size();
        most_bytes_since_trim_ = context_->registry.bytes();
    }
    trim_.expires_after(1s);
    trim_.async_wait([this](error_code error) {
        if (!error && !context_->stopping) watch_memory();
    });
}

void ConnectionAcceptor::accept_next() {
    // Woken only by connections that arrive once it waits: take_waiting() has emptied the queue
    // before each wait.
    acceptor_.async_wait(net::socket_base::wait_read, [this](error_code error) {
        if (context_->stopping || error == net::error::operation_aborted) return;
        take_waiting();
    });
}

void ConnectionAcceptor::take_waiting() {
    switch (accept_waiting()) {
    case Taken::All:
        accept_next();
        return;
    case Taken::Some:
        // The connections taken are served before the next ones are taken.
        net::post(context_->io, [this] {
            if (!context_->stopping) take_waiting();
        });
        return;
    case Taken::NoRoom:
        // Out of descriptors or of room, with nothing to end for one: the next accept comes a
        // moment later rather than failing at once again.
        retry_.expires_after(10ms);
        retry_.async_wait([this](error_code waited) {
            if (!waited && !context_->stopping) take_waiting();
        });
        return;
    }
}

ConnectionAcceptor::Taken ConnectionAcceptor::accept_waiting() {
    // Every connection the kernel holds for the host is taken at once: a flood of connections
    // would otherwise fill its queue between two wakeups, and a connection that finds the
    // queue full waits a second for its next try. Within a bound, so that a flood that never
    // ends still lets the host serve those it has taken.
    for (int taken = 0; taken < net::socket_base::max_listen_connections; ++taken) {
        follow_descriptor_limit();
        // Room for it first: when every connection held is one the page may be waiting on, the
        // next waits in the kernel's queue rather than take a descriptor the program's own
        // work needs.
        if (context_->registry.size() >= context_->most_connections &&
            !context_->registry.make_room(context_->most_connections, max_held_bytes, true))
            return Taken::NoRoom;
        // Accepted here rather than by Asio, which cannot open the connection close-on-exec in
        // the same call: a tool started between the two would inherit it.
        const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int why = errno;
            if (why == ECONNABORTED || why == EINTR) continue;
            // Out of descriptors: a spare connection goes, if there is one, to make room.
            if (why == EMFILE || why == ENFILE) {
                if (context_->registry.make_room(context_->registry.size(), max_held_bytes, true)) continue;
                return Taken::NoRoom;
            }
            return Taken::All;  // nothing more waits (EAGAIN), or nothing can be taken now
        }
        error_code assigned;
        net::ip::tcp::socket socket(context_->io);
        socket.assign(net::ip::tcp::v4(), fd, assigned);
        if (assigned) {
            ::close(fd);
            continue;
        }
        error_code ignored;
        socket.set_option(net::ip::tcp::no_delay(true), ignored);
        std::make_shared<HostConnection>(context_, std::move(socket))->start();
    }
    return Taken::Some;
}

void ConnectionAcceptor::stop() {
    net::post(context_->io, [this] {
        if (context_->stopping) return;
        context_->stopping = true;
        error_code ignored;
        acceptor_.close(ignored);
        retry_.cancel();
        trim_.cancel();
        context_->registry.close_waiting();
        if (context_->registry.size() == 0) {
            end_serving();
            return;
        }
        // Answers under way (the reset's own among them) are written if they can be in time.
        grace_.expires_after(answer_grace_after_stop);
        grace_.async_wait([this](error_code) { end_serving(); });
    });
}

void ConnectionAcceptor::end_serving() {
    context_->registry.close_all();
    context_->io.stop();
}

}  // namespace vosterly::serve
