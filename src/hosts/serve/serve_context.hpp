#pragma once
// What the loopback host's connections share: the one io_context every connection is served on
// (one thread runs it), the registry of connections, and what a request may reach. Kept by
// every connection and by every answer still on its way from a command, so that an answer given
// after the host has stopped finds it still there.
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <functional>
#include <string>

#include "hosts/serve/call_route.hpp"
#include "hosts/serve/connection_registry.hpp"
#include "hosts/serve/event_stream.hpp"
#include "hosts/serve/serve_limits.hpp"

namespace vosterly::serve {

struct ServeContext {
    boost::asio::io_context io;
    ConnectionRegistry registry;
    std::size_t most_connections = 0;
    int port = 0;
    std::string token;
    EventHub* events = nullptr;
    // Runs a page call: its name, Content-Type and body.
    std::function<void(std::string, std::string, std::string, CallDone)> run_call;
    // Set on the serving thread once the host ends: nothing new is read, and the last
    // connection to leave ends the serving.
    bool stopping = false;
    // Where the connections ending read what their clients still send, to drop it: one buffer
    // for all of them, as they are all served on one thread.
    char dropped[most_bytes_dropped_at_end];

    // Called by a connection once it has left the registry.
    void connection_left() {
        if (stopping && registry.size() == 0) io.stop();
    }
};

}  // namespace vosterly::serve
