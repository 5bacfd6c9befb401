#pragma once
// The loopback host's listening socket on 127.0.0.1, and the serving thread's loop: every
// connection is accepted, served and ended on the one thread that runs serve(), making room for
// each new connection by ending a spare one (connection_registry.hpp) when the host holds as
// many as it may, or when it has run out of descriptors.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <expected>
#include <memory>
#include <string>

#include "hosts/serve/serve_context.hpp"

namespace vosterly::serve {

class ConnectionAcceptor {
public:
    explicit ConnectionAcceptor(std::shared_ptr<ServeContext> context);

    // Listens on 127.0.0.1:`port`, a free port for 0, and answers the port.
    std::expected<int, std::string> listen_on_loopback(int port);

    // Serves until stop(); returns once every connection has ended, or the answers still under
    // way have had their grace.
    void serve();

    // From any thread: no connection is taken any more, the waiting ones close at once, the
    // others once their answers are written or the grace has passed.
    void stop();

private:
    enum class Taken { All, Some, NoRoom };

    void accept_next();
    void take_waiting();
    // Accepts the connections waiting to be taken: all of them, only some (as many as it takes
    // at once), or those before it ran out of descriptors or of room and could end nothing to
    // make more.
    Taken accept_waiting();
    void end_serving();
    // Bounds the connections by the descriptors the program may hold now, ending spare ones when
    // the limit has been lowered or the connections hold too much.
    void follow_descriptor_limit();
    void watch_memory();

    std::shared_ptr<ServeContext> context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    boost::asio::steady_timer grace_;
    boost::asio::steady_timer trim_;
    std::size_t most_since_trim_ = 0;
    std::size_t most_bytes_since_trim_ = 0;
    bool trim_again_ = false;
};

}  // namespace vosterly::serve
