#pragma once
// The HTTP library's server with the loopback host's own connection handling: each
// connection on a thread of its own (ConnectionThreads), and each request read through a
// RequestStream, so that it arrives whole before its deadline and its head stays short. The
// library still parses every request, routes it and writes its answer.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace vosterly::serve {

struct RequestLimits {
    std::chrono::seconds deadline;  // from a request's first byte to its last
    std::size_t most_head_bytes;    // the request line and the headers together
    std::size_t most_connections;   // served at once; more wait for a thread
};

class DeadlineServer : public httplib::Server {
public:
    explicit DeadlineServer(RequestLimits limits);

    // Binds `host`:`port` (a free port for 0) and answers the port, -1 when it cannot. The
    // library listens with room for only five connections not yet accepted: a client opening
    // many at once had the rest dropped, each retried a second or more later, the page's too.
    int bind_and_listen(const std::string& host, int port);

private:
    bool process_and_close_socket(socket_t sock) override;

    RequestLimits limits_;
};

// For handlers, which run on the thread of the connection their request came on.
namespace this_connection {

// Ends the connection once `res` is written, and says so in it: for refusals, which may leave
// a body unread. What the client still sends is read and dropped until it closes or the
// request's deadline, so that it can read the answer first.
void close_after_answer(httplib::Response& res);

// Why the request now being answered could not be read whole, if it was cut off: its deadline
// passed, or its head grew past the limit.
bool request_overdue();
bool request_head_too_long();

}  // namespace this_connection

}  // namespace vosterly::serve
