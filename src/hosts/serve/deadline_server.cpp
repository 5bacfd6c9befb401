#include "hosts/serve/deadline_server.hpp"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "hosts/serve/request_stream.hpp"

namespace vosterly::serve {
namespace {

using namespace std::chrono_literals;

// A connection closed after its answer is read and dropped at least this long, so that its
// client reads the answer before the connection goes.
constexpr auto closing_grace = 1s;

// What a handler tells the request it answers, or asks of it. Handlers are called on that
// request's thread, from inside process_request, so one per thread is enough.
struct ConnectionState {
    RequestStream* stream = nullptr;
    bool close_after_answer = false;
};

thread_local ConnectionState* current_connection = nullptr;

class CurrentConnection {
public:
    explicit CurrentConnection(ConnectionState& state) { current_connection = &state; }
    ~CurrentConnection() { current_connection = nullptr; }
    CurrentConnection(const CurrentConnection&) = delete;
    CurrentConnection& operator=(const CurrentConnection&) = delete;
};

// Closes the connection's socket unless it was handed on.
class SocketGuard {
public:
    explicit SocketGuard(int fd) : fd_(fd) {}
    ~SocketGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace

DeadlineServer::DeadlineServer(RequestLimits limits, WaitingConnections::RefusalAnswer refusal_answer)
    : limits_(limits),
      waiting_(WaitLimits{limits.silence, limits.deadline, limits.head},
               [this](ReadyConnection connection) { return take(std::move(connection)); },
               std::move(refusal_answer)),
      threads_(limits.most_threads) {}

DeadlineServer::~DeadlineServer() {
    stop_serving();
    threads_.shutdown();
}

std::expected<int, std::string> DeadlineServer::listen_on_loopback(int port) {
    auto bound = waiting_.listen(port);
    // The library's writers go on while this is a socket, and stop once it is INVALID_SOCKET.
    if (bound) svr_sock_ = waiting_.listening_socket();
    return bound;
}

void DeadlineServer::serve() {
    if (svr_sock_ == INVALID_SOCKET) return;
    waiting_.run();
    // Requests already under way, and those waiting for a thread, end on their own: reading
    // stops now, and their answers are written.
    threads_.shutdown();
}

void DeadlineServer::stop_serving() {
    svr_sock_ = INVALID_SOCKET;
    waiting_.stop();
}

bool DeadlineServer::take(ReadyConnection connection) {
    return threads_.enqueue([this, connection = std::move(connection)]() mutable {
        serve_request(std::move(connection));
    });
}

void DeadlineServer::serve_request(ReadyConnection connection) {
    SocketGuard socket(connection.fd);
    if (svr_sock_ == INVALID_SOCKET) return;
    RequestStream stream(connection.fd, std::move(connection.received), connection.request_deadline, svr_sock_,
                         std::chrono::seconds(write_timeout_sec_));
    ConnectionState state{&stream};
    CurrentConnection current(state);
    // A request that gives neither its body's length nor a transfer coding has no body; the
    // library would read one until the client closes.
    const auto mark_bodiless = [&stream](httplib::Request& req) {
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) stream.end_of_body();
    };
    // Several requests may come one after another on a connection, as many as the library
    // allows.
    const bool last = connection.requests_answered + 1 >= keep_alive_max_count_;
    bool client_closes = false;
    if (!process_request(stream, last, client_closes, mark_bodiless)) return;
    if (last || client_closes || stream.failed() || state.close_after_answer || svr_sock_ == INVALID_SOCKET) {
        // A refused request may have left bytes unread; closing over them would reset the
        // connection, and the client could lose the answer.
        waiting_.close_after_answer(socket.release(),
                                    std::max(connection.request_deadline, ConnectionClock::now() + closing_grace));
        return;
    }
    waiting_.wait_for_next_request(socket.release(), stream.unread(), connection.requests_answered + 1);
}

namespace this_connection {

void close_after_answer(httplib::Response& res) {
    res.set_header("Connection", "close");
    if (current_connection) current_connection->close_after_answer = true;
}

bool request_overdue() { return current_connection && current_connection->stream->deadline_passed(); }

}  // namespace this_connection

}  // namespace vosterly::serve
