#pragma once
// The HTTP library's server, fed by WaitingConnections instead of its own accept loop: a
// request gets a thread (ConnectionThreads) only once its whole head has arrived, and is read
// through a RequestStream, so that its body too arrives before its deadline. The library still
// parses every request, routes it and writes its answer; the connection then goes back to wait
// for its next request, or to close, without a thread.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

#include "hosts/serve/connection_threads.hpp"
#include "hosts/serve/request_head.hpp"
#include "hosts/serve/waiting_connections.hpp"

namespace vosterly::serve {

struct RequestLimits {
    std::chrono::seconds deadline;  // from a request's first byte to its last
    std::chrono::seconds silence;   // a connection that sends nothing for this long is closed
    HeadLimits head;
    std::size_t most_threads;  // requests served at once; more wait for a thread
};

class DeadlineServer : public httplib::Server {
public:
    // `refusal_answer` writes the answers to heads refused before the library reads them.
    DeadlineServer(RequestLimits limits, WaitingConnections::RefusalAnswer refusal_answer);
    ~DeadlineServer() override;

    // Listens on 127.0.0.1:`port`, a free port for 0, and answers the port.
    std::expected<int, std::string> listen_on_loopback(int port);

    // Serves until stop_serving(); returns once every request under way has ended.
    void serve();

    // From any thread: no connection is taken or kept any more, and requests under way end as
    // soon as they would read more (their answers are still written).
    void stop_serving();

private:
    bool take(ReadyConnection connection);
    void serve_request(ReadyConnection connection);

    RequestLimits limits_;
    WaitingConnections waiting_;
    // Last, so that its threads are joined before what they use goes away.
    ConnectionThreads threads_;
};

// For handlers, which run on the thread of the request they answer.
namespace this_connection {

// Ends the connection once `res` is written, and says so in it: for refusals, which may leave
// a body unread. What the client still sends is read and dropped until it closes or the
// request's deadline, so that it can read the answer first.
void close_after_answer(httplib::Response& res);

// Whether the request now being answered was cut off because its deadline passed.
bool request_overdue();

}  // namespace this_connection

}  // namespace vosterly::serve
