#pragma once
// GET /events: a server-sent-events stream of every event the host sends, opened with ": connected",
// kept alive by ": ping" while quiet, ended when the host ends or the reader falls too far
// behind; refused with 503 past the number of streams that may be open at once.
#include <httplib.h>

#include "hosts/serve/event_stream.hpp"

namespace vosterly::serve {

void open_event_stream(EventHub& events, httplib::Response& res);

}  // namespace vosterly::serve
