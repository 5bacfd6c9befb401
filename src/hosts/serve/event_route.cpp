#include "hosts/serve/event_route.hpp"

#include <chrono>
#include <memory>

#include <fmt/core.h>

#include "app_shell/shell.hpp"
#include "hosts/serve/answer_writing.hpp"
#include "hosts/serve/deadline_server.hpp"
#include "hosts/serve/serve_limits.hpp"

namespace vosterly::serve {
namespace {

using namespace std::chrono_literals;

// A quiet stream still writes now and then, so that a closed reader is noticed.
constexpr auto quiet_ping_after = 15s;

}  // namespace

void open_event_stream(EventHub& events, httplib::Response& res) {
    auto subscription = events.subscribe(max_event_streams);
    if (!subscription) {
        this_connection::close_after_answer(res);
        answer_http(res, 503,
                    error_answer(fmt::format("too many event streams are open (at most {})", max_event_streams)));
        return;
    }
    res.set_header("Cache-Control", "no-cache");
    auto greeted = std::make_shared<bool>(false);
    auto last_write = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    res.set_chunked_content_provider(
        "text/event-stream", [subscription, greeted, last_write](std::size_t, httplib::DataSink& sink) {
            if (!*greeted) {
                // A comment line: lets the reader know the stream is open.
                *greeted = true;
                static const std::string hello = ": connected\n\n";
                return sink.write(hello.data(), hello.size());
            }
            bool ended = false;
            if (auto frames = subscription->next(500ms, event_bytes_per_write, ended)) {
                *last_write = std::chrono::steady_clock::now();
                return sink.write(frames->data(), frames->size());
            }
            if (ended) {
                sink.done();
                return true;
            }
            if (!sink.is_writable()) return false;
            if (std::chrono::steady_clock::now() - *last_write > quiet_ping_after) {
                *last_write = std::chrono::steady_clock::now();
                static const std::string ping = ": ping\n\n";
                return sink.write(ping.data(), ping.size());
            }
            return true;
        });
}

}  // namespace vosterly::serve
