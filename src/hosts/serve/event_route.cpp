/*
 * Serves one server-sent-events stream on the serving thread, driven by asio callbacks rather than
 * a thread of its own. start registers the connection, makes the subscription's ready callback
 * post a write onto the io context, keeps a read pending so a departing client is seen at once,
 * writes the response head with a first comment frame, and arms the ping timer. Only one write is
 * under way at a time: each completion rearms the ping and pulls the next batch of frames from the
 * subscription. close_now undoes the registration and the ready callback.
 */
#include "hosts/serve/event_route.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <fmt/core.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>

#include "hosts/serve/serve_limits.hpp"

namespace vosterly::serve {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using error_code = boost::system::error_code;

// Chunked and closing: after last_chunk the stream has no more to say, and the connection is
// closed.
constexpr std::string_view stream_head =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
constexpr std::string_view last_chunk = "0\r\n\r\n";

class EventStreamConnection : public HeldConnection, public std::enable_shared_from_this<EventStreamConnection> {
public:
    EventStreamConnection(std::shared_ptr<ServeContext> context, beast::tcp_stream stream,
                          std::shared_ptr<EventHub::Subscription> subscription)
        : context_(std::move(context)),
          stream_(std::move(stream)),
          ping_(context_->io),
          subscription_(std::move(subscription)),
          wake_pending_(std::make_shared<std::atomic<bool>>(false)) {}

    void start() {
        entry_ = context_->registry.add(weak_from_this());
        context_->registry.kept(*entry_);
        // Wakes the writer on the serving thread, once for however many frames come meanwhile.
        subscription_->on_ready([weak = weak_from_this(), pending = wake_pending_,
                                 weak_context = std::weak_ptr<ServeContext>(context_)] {
            if (pending->exchange(true)) return;
            // Only weak pointers are held, so the subscription's callback keeps neither the
            // context nor the connection alive; once either is gone the wake-up does nothing.
            auto context = weak_context.lock();
            if (!context) return;
            net::post(context->io, [weak, pending] {
                // Cleared before write_next runs, so a frame pushed while it runs posts another
                // wake-up instead of being missed.
                pending->store(false);
                if (auto self = weak.lock()) self->write_next();
            });
        });
        watch_reader();
        write_chunk(std::string(stream_head), ": connected\n\n");
        schedule_ping();
    }

    void close_now() override {
        // Closing happens once; the read, write and ping completions check closed_ and stop after
        // it.
        if (closed_) return;
        closed_ = true;
        ping_.cancel();
        stream_.close();
        // The place among the open streams is free from now on.
        if (subscription_) subscription_->on_ready(nullptr);
        subscription_.reset();
        if (entry_) {
            context_->registry.remove(*entry_);
            entry_.reset();
            context_->connection_left();
        }
    }

private:
    // A stream's reader sends nothing after its request: whatever it does to its end, the read
    // ends, and so does the stream.
    void watch_reader() {
        stream_.socket().async_read_some(net::buffer(scratch_), [self = shared_from_this()](error_code error, std::size_t) {
            if (self->closed_) return;
            if (error) {
                self->close_now();
                return;
            }
            self->watch_reader();
        });
    }

    void schedule_ping() {
        ping_.expires_after(quiet_ping_after);
        ping_.async_wait([self = shared_from_this()](error_code error) {
            if (error || self->closed_) return;
            // No ping is sent while a write is under way, since that write already shows the
            // reader that the stream is alive; the timer is rearmed either way.
            if (!self->writing_) self->write_chunk({}, ": ping\n\n");
            self->schedule_ping();
        });
    }

    void write_next() {
        // While writing_ is set this returns, and the write's completion calls it again, so frames
        // queued meanwhile still go out in order.
        if (closed_ || writing_ || !subscription_) return;
        bool ended = false;
        auto frames = subscription_->take(event_bytes_per_write, ended);
        if (frames) {
            write_chunk({}, std::move(*frames));
        } else if (ended) {
            // The host ends, or the reader fell too far behind: it learns that the stream ended
            // and opens another.
            ending_ = true;
            // An empty text writes only the last chunk, and ending_ makes that write's completion
            // close the stream.
            write_chunk({}, {});
        }
    }

    // Writes `before` as it is, then `text` as one chunk (the last chunk when `text` is empty).
    void write_chunk(std::string before, std::string text) {
        writing_ = true;
        pending_before_ = std::move(before);
        pending_text_ = std::move(text);
        // A 300-byte text gets the size line "12c\r\n" and a trailing CRLF; an empty text gets
        // last_chunk and no trailing CRLF.
        pending_size_ = pending_text_.empty() ? std::string(last_chunk) : fmt::format("{:x}\r\n", pending_text_.size());
        std::array<net::const_buffer, 4> pieces = {net::buffer(pending_before_), net::buffer(pending_size_),
                                                   net::buffer(pending_text_),
                                                   net::buffer(pending_text_.empty() ? "" : "\r\n", pending_text_.empty() ? 0 : 2)};
        // Each write must finish within answer_deadline; a reader that stops taking bytes fails
        // it, and the stream closes.
        stream_.expires_after(answer_deadline);
        net::async_write(stream_, pieces, [self = shared_from_this()](error_code error, std::size_t) {
            if (self->closed_) return;
            self->writing_ = false;
            if (error || self->ending_) {
                self->close_now();
                return;
            }
            // After a write, the quiet period starts over, so a ping goes out only after
            // quiet_ping_after with nothing written.
            self->ping_.cancel();
            self->schedule_ping();
            self->write_next();
        });
    }

    std::shared_ptr<ServeContext> context_;
    beast::tcp_stream stream_;
    net::steady_timer ping_;
    std::shared_ptr<EventHub::Subscription> subscription_;
    std::shared_ptr<std::atomic<bool>> wake_pending_;
    std::optional<ConnectionRegistry::Entry> entry_;
    std::array<char, 256> scratch_{};
    std::string pending_before_, pending_size_, pending_text_;
    bool writing_ = false;
    bool ending_ = false;
    bool closed_ = false;
};

}  // namespace

void start_event_stream(std::shared_ptr<ServeContext> context, beast::tcp_stream stream,
                        std::shared_ptr<EventHub::Subscription> subscription) {
    // The object stays alive through the handlers that capture shared_from_this, above all the
    // read that is always pending, not through the caller.
    std::make_shared<EventStreamConnection>(std::move(context), std::move(stream), std::move(subscription))->start();
}

}  // namespace vosterly::serve
