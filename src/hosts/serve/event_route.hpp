#pragma once
// GET /events: a server-sent-events stream of every event the host sends, opened with
// ": connected", kept alive by ": ping" while quiet, ended when the host ends or the reader
// falls too far behind.
// A stream is served on the host's serving thread without a thread of its own, and always has
// a read waiting on its socket: a reader that closes, half-closes or resets its end frees its
// place at once, not at the next write.
#include <boost/beast/core/tcp_stream.hpp>

#include <memory>

#include "hosts/serve/serve_context.hpp"

namespace vosterly::serve {

// Takes over the connection of a GET /events request whose head has passed its checks, with its
// place among the open streams.
void start_event_stream(std::shared_ptr<ServeContext> context, boost::beast::tcp_stream stream,
                        std::shared_ptr<EventHub::Subscription> subscription);

}  // namespace vosterly::serve
