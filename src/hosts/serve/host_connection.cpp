#include "hosts/serve/host_connection.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <span>

#include "hosts/serve/event_route.hpp"
#include "hosts/serve/serve_limits.hpp"
#include "hosts/serve/shared_assets.hpp"

namespace vosterly::serve {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

// How much is read at once; a head grows by this much at most between checks of its size.
constexpr std::size_t read_piece_bytes = 16 * 1024;
// The buffer of a connection holds a whole head (and a piece more), or a piece of a body.
constexpr std::size_t most_buffered_bytes = max_request_head_bytes + 2 * read_piece_bytes;
// Bytes of the next request kept while one is answered.
constexpr std::size_t most_pipelined_bytes = 16 * 1024;
// The least a read asks room for once the client has sent something: a request's head is
// rarely smaller.
constexpr std::size_t least_read_bytes = 1024;

}  // namespace

HostConnection::HostConnection(std::shared_ptr<ServeContext> context, net::ip::tcp::socket socket)
    : context_(std::move(context)), stream_(std::move(socket)), deadline_(context_->io), buffer_(most_buffered_bytes) {}

void HostConnection::start() {
    entry_ = context_->registry.add(weak_from_this());
    await_head();
}

void HostConnection::leave_registry() {
    if (!entry_) return;
    context_->registry.remove(*entry_);
    entry_.reset();
    context_->connection_left();
}

bool HostConnection::has_unread_bytes() {
    error_code ignored;
    return phase_ != Phase::Closed && stream_.socket().available(ignored) > 0;
}

void HostConnection::close_now() {
    if (phase_ == Phase::Closed) return;
    const bool abandons_answer = phase_ == Phase::Writing;
    phase_ = Phase::Closed;
    deadline_.cancel();
    error_code ignored;
    if (abandons_answer) {
        // What is left of an answer that will not be taken whole is dropped with the
        // connection, not kept by the kernel for a reader that does not read.
        stream_.socket().set_option(net::socket_base::linger(true, 0), ignored);
    } else {
        stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    }
    stream_.close();
    parser_.reset();
    leave_registry();
}

bool HostConnection::closes_after_this() const {
    return context_->stopping || drops_after_answer_ || answered_ + 1 >= max_requests_per_connection ||
           !parser_->get().keep_alive();
}

void HostConnection::await_head() {
    if (context_->stopping) {
        close_now();
        return;
    }
    phase_ = Phase::Head;
    clock_started_ = overdue_ = passed_checks_ = false;
    head_parsed_ = head_lines_ = body_owed_ = 0;
    parser_.emplace();
    parser_->header_limit(max_request_head_bytes);
    // A body's length is checked with the head, after the token: the page is told its body is
    // too large, a client without the token only that it may not call.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // An idle connection holds no buffer.
    if (buffer_.size() == 0) buffer_.shrink_to_fit();
    if (buffer_.size() == 0) {
        context_->registry.silent(*entry_);
    } else {
        context_->registry.spare(*entry_);
    }
    context_->registry.holds_bytes(*entry_, buffer_.capacity());
    if (buffer_.size() > 0) {
        // The next request has begun arriving with the one before it.
        start_request_clock();
        advance();
        return;
    }
    await_readable();
}

void HostConnection::await_readable() {
    silent_ = true;
    stream_.expires_never();
    // The wait below is woken only by bytes that arrive once it waits: what came before (the
    // next request sent while an answer went out) is read at once.
    error_code unknown;
    if (stream_.socket().available(unknown) > 0) {
        context_->registry.spare(*entry_);
        read_more();
        return;
    }
    deadline_.expires_after(silent_connection_timeout);
    deadline_.async_wait([self = shared_from_this()](error_code error) {
        if (error || !self->silent_ || self->phase_ == Phase::Closed) return;
        // A client whose bytes have arrived, but not yet been taken by a host busy with a crowd,
        // was not silent: it is read as soon as the host comes to it.
        error_code ignored;
        if (self->stream_.socket().available(ignored) > 0) return;
        self->close_now();
    });
    // The silence goes on until a byte has arrived (start_request_clock), whatever wakes this.
    stream_.socket().async_wait(net::socket_base::wait_read, [self = shared_from_this()](error_code error) {
        if (self->phase_ == Phase::Closed) return;
        if (error) {
            self->close_now();
            return;
        }
        // It has sent something (or ended): no longer among the first to go for room.
        if (self->entry_) self->context_->registry.spare(*self->entry_);
        self->read_more();
    });
}

bool HostConnection::count_held_bytes() {
    if (!entry_) return phase_ != Phase::Closed;
    context_->registry.holds_bytes(*entry_, buffer_.capacity() + out_.head.size() + head_cost());
    // May close this very connection, when it is the one to go.
    context_->registry.make_room(context_->most_connections, max_held_bytes, false);
    return phase_ != Phase::Closed;
}

void HostConnection::start_request_clock() {
    if (clock_started_) return;
    clock_started_ = true;
    silent_ = false;
    // The request's deadline is the host's own timer, so that an overdue request can still be
    // answered; the stream's own timeout would close it unanswered.
    stream_.expires_never();
    deadline_.expires_after(request_deadline);
    deadline_.async_wait([self = shared_from_this()](error_code error) {
        if (error || (self->phase_ != Phase::Head && self->phase_ != Phase::Body)) return;
        self->overdue_ = true;
        self->stream_.cancel();
    });
}

void HostConnection::read_more() {
    // Room for what has arrived, within a piece: the buffer is allocated only once there is
    // something to read, and counts from then on.
    error_code ignored;
    const std::size_t arrived = stream_.socket().available(ignored);
    const std::size_t room = buffer_.max_size() - buffer_.size();
    const auto into = buffer_.prepare(std::min({read_piece_bytes, room, std::max(arrived, least_read_bytes)}));
    if (!count_held_bytes()) return;
    stream_.async_read_some(into,
                            [self = shared_from_this()](error_code error, std::size_t bytes) {
                                if (self->phase_ == Phase::Closed) return;
                                self->buffer_.commit(bytes);
                                self->on_read(error, bytes);
                            });
}

std::size_t HostConnection::head_cost() const {
    return parser_ ? head_parsed_ + head_lines_ * held_bytes_per_head_line : 0;
}

bool HostConnection::parse_buffered(error_code& error) {
    while (buffer_.size() > 0) {
        const std::size_t used = parser_->put(buffer_.data(), error);
        if (phase_ == Phase::Head) {
            const char* taken = static_cast<const char*>(buffer_.data().data());
            head_parsed_ += used;
            head_lines_ += static_cast<std::size_t>(std::count(taken, taken + used, '\n'));
        }
        buffer_.consume(used);
        if (error == http::error::need_more) {
            error = {};
            return false;
        }
        if (error) return true;
        if (phase_ == Phase::Head ? parser_->is_header_done() : parser_->is_done()) return true;
        if (used == 0) return false;
    }
    // A request without a body is done with its head.
    return phase_ == Phase::Head ? parser_->is_header_done() : parser_->is_done();
}

void HostConnection::on_read(error_code error, std::size_t bytes) {
    if (phase_ != Phase::Head && phase_ != Phase::Body) return;
    if (overdue_) {
        refuse(Refusal{408, fmt::format("the request did not arrive whole within {} s", request_deadline.count())});
        return;
    }
    if (error) {
        // The client left, reset, stayed silent too long, or the host is ending.
        close_now();
        return;
    }
    if (bytes > 0) start_request_clock();
    advance();
}

void HostConnection::advance() {
    error_code error;
    const bool done = parse_buffered(error);
    if (error) {
        if (phase_ == Phase::Head) {
            // The parser leaves what it could not read in the buffer.
            const std::string_view unparsed(static_cast<const char*>(buffer_.data().data()), buffer_.size());
            refuse(refusal_of_unreadable_head(error, head_parsed_ == 0 ? unparsed : std::string_view()));
        } else if (error == http::error::body_limit) {
            refuse(Refusal{413, fmt::format("the request body is larger than {} MiB", max_call_body_bytes / (1024 * 1024))});
        } else {
            refuse(Refusal{400, "the request's body cannot be read"});
        }
        return;
    }
    if (done) {
        if (phase_ == Phase::Head) {
            on_head();
        } else {
            on_request();
        }
        return;
    }
    if (phase_ == Phase::Head) {
        // The parser takes a head's lines as they come and keeps each as a field, checking the
        // size of none but the last: the head as a whole, its lines, and its request line are
        // bounded here as they arrive.
        if (head_lines_ > max_request_headers + 1) {
            refuse(Refusal{431, fmt::format("a request may carry at most {} headers", max_request_headers)});
            return;
        }
        const std::string_view unparsed(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        if (head_parsed_ == 0 && unparsed.size() > max_request_line_bytes &&
            unparsed.substr(0, max_request_line_bytes).find('\n') == std::string_view::npos) {
            refuse(refusal_of_unreadable_head(http::error::header_limit, unparsed));
            return;
        }
        if (head_parsed_ + unparsed.size() > max_request_head_bytes) {
            refuse(refusal_of_unreadable_head(http::error::header_limit, {}));
            return;
        }
    }
    read_more();
}

void HostConnection::on_head() {
    // The page may be waiting on a head that passes; one refused goes on as a writer.
    context_->registry.kept(*entry_);
    const auto& head = parser_->get().base();
    if (auto refusal = refuse_by_head(head, context_->port, context_->token)) {
        passed_checks_ = refusal->passed_checks;
        if (passed_checks_ && refusal->status == 413 && parser_->content_length()) {
            // All of it is read and dropped, within a bound, so that the client reads its refusal.
            body_owed_ = static_cast<std::size_t>(
                std::min<std::uint64_t>(*parser_->content_length(), most_bytes_dropped_for_the_page));
            body_owed_ -= std::min(body_owed_, buffer_.size());
        }
        if (refusal->status == 404 && !is_call_path(target_path(std::string_view(head.target())))) {
            deadline_.cancel();
            const bool head_only = head.method() == http::verb::head;
            let_request_go();
            send(not_found_answer(head_only, true));
        } else {
            refuse(*refusal);
        }
        return;
    }
    passed_checks_ = true;
    phase_ = Phase::Body;
    parser_->body_limit(max_call_body_bytes);
    parser_->eager(true);
    // A client that waits to be told to send its body is told so, its head having passed.
    if (!parser_->is_done() && buffer_.size() == 0 &&
        beast::iequals(std::string_view(head[http::field::expect]), "100-continue")) {
        static const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
        net::async_write(stream_, net::buffer(go_on), [self = shared_from_this()](error_code error, std::size_t) {
            if (self->phase_ == Phase::Closed) return;
            if (error) {
                self->close_now();
                return;
            }
            self->read_more();
        });
        return;
    }
    advance();
}

void HostConnection::on_request() {
    deadline_.cancel();
    phase_ = Phase::Running;
    // What came after the request is the next one's beginning: a little is kept for it, more is
    // no browser's, and goes with the connection after this answer, so that a connection whose
    // answer is slow to be taken holds little. Nor is any kept once the connections hold half
    // of what they may: an answer being taken is never ended to make room, so what it keeps
    // beside it must leave the other half to heads still arriving, the page's among them.
    if (buffer_.size() > most_pipelined_bytes ||
        (buffer_.size() > 0 && context_->registry.bytes() > max_held_bytes / 2)) {
        buffer_.clear();
        drops_after_answer_ = true;
    }
    buffer_.shrink_to_fit();
    const auto& request = parser_->get();
    const std::string_view path = target_path(std::string_view(request.target()));
    if (is_call_path(path) && request.method() == http::verb::post) {
        answer_call(std::string(path.substr(5)));
        return;
    }
    if (path == "/events" && request.method() == http::verb::get) {
        open_stream();
        return;
    }
    const bool head_only = request.method() == http::verb::head;
    const bool closes = closes_after_this();
    SharedAsset asset = shared_page_asset(path);
    // Nothing of the request is needed for its answer any more.
    parser_.reset();
    if (!asset.body) {
        send(not_found_answer(head_only, closes));
        return;
    }
    send(body_answer(200, std::move(asset.body), asset.content_type, head_only, closes));
}

void HostConnection::answer_call(std::string name) {
    auto& request = parser_->get();
    std::string content_type(request[http::field::content_type]);
    // The answer comes back on the command's thread; the serving thread writes it, and waits
    // for it (the guard) even while the host ends.
    auto done = [self = shared_from_this(), work = net::make_work_guard(context_->io)](int status, Answer answer) {
        net::post(self->context_->io, [self, status, answer = std::move(answer)]() mutable {
            if (self->phase_ != Phase::Running) return;
            self->send(envelope_answer(status, std::move(answer), self->closes_after_this()));
        });
    };
    context_->run_call(std::move(name), std::move(content_type), std::move(request.body()), std::move(done));
}

void HostConnection::open_stream() {
    auto subscription = context_->events->subscribe(max_event_streams);
    if (!subscription) {
        refuse(Refusal{503, fmt::format("too many event streams are open (at most {})", max_event_streams)});
        return;
    }
    leave_registry();
    phase_ = Phase::Closed;
    deadline_.cancel();
    start_event_stream(context_, std::move(stream_), std::move(subscription));
}

void HostConnection::send(OutgoingAnswer answer) {
    phase_ = Phase::Writing;
    out_ = std::move(answer);
    sending_.clear();
    next_piece_ = 0;
    sending_.emplace_back(out_.head.data(), out_.head.size());
    sending_.insert(sending_.end(), out_.body.begin(), out_.body.end());
    // An answer to a request that passed the checks (a call's, a page file's) is served to its
    // end, while its reader takes it; a refusal holds nothing the page waits on, and a reader
    // that does not take it holds its connection only until room is needed.
    if (passed_checks_) {
        context_->registry.kept(*entry_);
    } else {
        context_->registry.writing(*entry_);
    }
    if (!count_held_bytes()) return;
    if (!send_buffer_bounded_) {
        // Bounded from the first answer on, not before: a connection that becomes an event
        // stream keeps the kernel's own sizing, which lets a reader in the background fall
        // behind a scan's burst of events without its stream being ended.
        error_code ignored;
        stream_.socket().set_option(net::socket_base::send_buffer_size(connection_send_buffer_bytes), ignored);
        send_buffer_bounded_ = true;
    }
    stream_.expires_after(answer_deadline);
    last_taken_ = std::chrono::steady_clock::now();
    if (passed_checks_) watch_reader_taking();
    write_more();
}

void HostConnection::write_more() {
    // As much as the socket takes now, which its send buffer bounds: the rest waits until the
    // reader has taken some.
    const std::span<const net::const_buffer> left(sending_.data() + next_piece_, sending_.size() - next_piece_);
    stream_.async_write_some(left, [self = shared_from_this()](error_code error, std::size_t bytes) {
        if (self->phase_ != Phase::Writing) return;
        if (error) {
            self->on_sent(error);
            return;
        }
        while (bytes > 0 && self->next_piece_ < self->sending_.size()) {
            net::const_buffer& piece = self->sending_[self->next_piece_];
            const std::size_t taken = std::min(bytes, piece.size());
            piece += taken;
            bytes -= taken;
            if (piece.size() == 0) ++self->next_piece_;
        }
        while (self->next_piece_ < self->sending_.size() && self->sending_[self->next_piece_].size() == 0)
            ++self->next_piece_;
        if (self->next_piece_ == self->sending_.size()) {
            self->on_sent({});
            return;
        }
        self->last_taken_ = std::chrono::steady_clock::now();
        if (self->passed_checks_ && self->entry_) {
            // Taken again after a pause: kept again.
            self->context_->registry.kept(*self->entry_);
        }
        self->write_more();
    });
}

void HostConnection::watch_reader_taking() {
    const auto stalls_at = last_taken_ + stalled_reader_grace;
    deadline_.expires_at(stalls_at);
    deadline_.async_wait([self = shared_from_this(), stalls_at](error_code error) {
        if (error || self->phase_ != Phase::Writing || !self->entry_) return;
        if (self->last_taken_ + stalled_reader_grace > stalls_at) {
            self->watch_reader_taking();  // taken meanwhile
            return;
        }
        // Its reader has stopped taking it: it may go for room, after all else.
        self->context_->registry.stalled(*self->entry_);
        self->watch_reader_taking();
    });
}

void HostConnection::on_sent(error_code error) {
    if (phase_ == Phase::Closed) return;
    deadline_.cancel();
    const bool closes = out_.closes;
    out_ = OutgoingAnswer{};
    sending_.clear();
    if (error) {
        close_now();
        return;
    }
    ++answered_;
    if (closes) {
        end_after_answer();
        return;
    }
    await_head();
}

void HostConnection::refuse(const Refusal& refusal) {
    deadline_.cancel();
    OutgoingAnswer answer = refusal_answer(refusal.status, refusal.text);
    let_request_go();
    send(std::move(answer));
}

void HostConnection::let_request_go() {
    // A refused request is of no further use: a crowd of refused heads of tens of kilobytes
    // each, whose clients never read their refusals, holds none of them.
    parser_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
}

void HostConnection::end_after_answer() {
    if (context_->stopping) {
        close_now();
        return;
    }
    phase_ = Phase::Ending;
    parser_.reset();
    error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    buffer_.shrink_to_fit();
    context_->registry.holds_bytes(*entry_, 0);
    dropped_ = 0;
    if (body_owed_ > 0) {
        // The page's body, refused for its size, is read to its end as the client sends it.
        context_->registry.kept(*entry_);
        most_dropped_ = body_owed_;
        stream_.expires_after(answer_deadline);
    } else {
        // Nothing of use is left: a crowd may take its place.
        context_->registry.spare(*entry_);
        most_dropped_ = most_bytes_dropped_at_end;
        stream_.expires_after(ending_grace);
    }
    drain();
}

void HostConnection::drain() {
    // A client that goes on sending past the little that is read gets its connection reset: it
    // does not read its answer either way, and keeps the serving thread from nobody. One that
    // has sent more than that already is not read at all.
    error_code ignored;
    const std::size_t left = most_dropped_ - dropped_;
    if (left == 0 || stream_.socket().available(ignored) > left) {
        close_now();
        return;
    }
    auto into = net::buffer(context_->dropped, std::min(left, sizeof context_->dropped));
    stream_.async_read_some(into, [self = shared_from_this()](error_code error, std::size_t bytes) {
        if (self->phase_ == Phase::Closed) return;
        if (error) {
            self->close_now();
            return;
        }
        self->dropped_ += bytes;
        self->drain();
    });
}

}  // namespace vosterly::serve
