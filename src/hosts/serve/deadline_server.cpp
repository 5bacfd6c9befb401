#include "hosts/serve/deadline_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include "hosts/serve/connection_threads.hpp"
#include "hosts/serve/request_stream.hpp"

namespace vosterly::serve {
namespace {

// What a handler tells the connection it runs on, or asks of it. Handlers are called on that
// connection's thread, from inside process_request, so one per thread is enough.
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

}  // namespace

DeadlineServer::DeadlineServer(RequestLimits limits) : limits_(limits) {
    new_task_queue = [most = limits.most_connections] { return new ConnectionThreads(most); };
}

int DeadlineServer::bind_and_listen(const std::string& host, int port) {
    if (port == 0) {
        port = bind_to_any_port(host);
        if (port <= 0) return -1;
    } else if (!bind_to_port(host, port)) {
        return -1;
    }
    // Listening again on a listening socket changes only how many may wait.
    if (::listen(svr_sock_, SOMAXCONN) != 0) return -1;
    return port;
}

bool DeadlineServer::process_and_close_socket(socket_t sock) {
    RequestStream stream(sock, svr_sock_, std::chrono::seconds(write_timeout_sec_));
    ConnectionState state{&stream};
    CurrentConnection current(state);
    bool answered = false;
    RequestStream::Clock::time_point deadline{};
    // A request that gives neither its body's length nor a transfer coding has no body; the
    // library would read one until the client closes.
    const auto mark_bodiless = [&stream](httplib::Request& req) {
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) stream.end_of_body();
    };
    // Several requests may come one after another on a connection, as the library allows.
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (!stream.wait_for_request(std::chrono::seconds(keep_alive_timeout_sec_))) break;
        deadline = RequestStream::Clock::now() + limits_.deadline;
        stream.begin_request(deadline, limits_.most_head_bytes);
        bool client_closes = false;
        answered = process_request(stream, left == 1, client_closes, mark_bodiless);
        if (!answered || client_closes || stream.failed() || state.close_after_answer) break;
    }
    // A refused request may have left bytes unread; closing over them would reset the
    // connection, and the client could lose the answer.
    if (answered && (state.close_after_answer || stream.head_too_long())) stream.drain_until(deadline);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return answered;
}

namespace this_connection {

void close_after_answer(httplib::Response& res) {
    res.set_header("Connection", "close");
    if (current_connection) current_connection->close_after_answer = true;
}

bool request_overdue() { return current_connection && current_connection->stream->deadline_passed(); }

bool request_head_too_long() { return current_connection && current_connection->stream->head_too_long(); }

}  // namespace this_connection

}  // namespace vosterly::serve
