#pragma once
// One connection to the loopback host, served on the host's one serving thread without a thread
// of its own: its requests' heads are read and parsed as they arrive (one parser, Beast's, for
// every request), refused or served, one after another, up to the most a connection may carry.
// - Before a request's first byte the connection may stay silent for a while, then it is
//   closed; while it is silent it holds no buffer. From the first byte the whole request, head and body, must arrive by its deadline
//   (408 past that).
// - A call's command runs off the serving thread; its answer is written once it comes back,
//   while every other connection goes on being served.
// - An answer must be taken whole by its deadline, or the connection is closed. It goes to the
//   kernel only as fast as its reader takes it, a send buffer at a time.
// - A refusal is answered, and the connection then ends: what the client still sends is read
//   and dropped for a moment, and only a little of it, so that closing over unread bytes does
//   not reset the answer away. A request that passed the host's checks but is refused for its
//   body's size has the body it declared read and dropped, so that its client reads why.
// - Whatever it does, it tells the registry what its buffers hold and whether the page may be
//   waiting on it, so that a crowd can be made room against (connection_registry.hpp).
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "hosts/serve/answer_writing.hpp"
#include "hosts/serve/connection_registry.hpp"
#include "hosts/serve/request_refusals.hpp"
#include "hosts/serve/serve_context.hpp"

namespace vosterly::serve {

class HostConnection : public HeldConnection, public std::enable_shared_from_this<HostConnection> {
public:
    HostConnection(std::shared_ptr<ServeContext> context, boost::asio::ip::tcp::socket socket);

    // Registers the connection and waits for its first request.
    void start();
    void close_now() override;
    bool has_unread_bytes() override;

private:
    enum class Phase { Head, Body, Running, Writing, Ending, Closed };
    using error_code = boost::system::error_code;

    void await_head();
    // Waits, holding no buffer, until the client sends something or its silence is too long.
    void await_readable();
    void read_more();
    // Tells the registry what the buffers hold, and makes room when that is too much; false
    // when this very connection went to make room.
    bool count_held_bytes();
    void on_read(error_code error, std::size_t bytes);
    // Parses what has arrived and goes on: to the head's checks, the request, or another read.
    void advance();
    // Gives the parser what has arrived; false while it needs more for the present phase.
    bool parse_buffered(error_code& error);
    void start_request_clock();
    void on_head();
    void on_request();
    void answer_call(std::string name);
    void open_stream();
    void send(OutgoingAnswer answer);
    void write_more();
    void watch_reader_taking();
    void on_sent(error_code error);
    void refuse(const Refusal& refusal);
    void let_request_go();
    void end_after_answer();
    void drain();
    bool closes_after_this() const;
    std::size_t head_cost() const;
    void leave_registry();

    std::shared_ptr<ServeContext> context_;
    boost::beast::tcp_stream stream_;
    boost::asio::steady_timer deadline_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::optional<ConnectionRegistry::Entry> entry_;
    OutgoingAnswer out_;
    std::vector<boost::asio::const_buffer> sending_;
    std::size_t next_piece_ = 0;  // the first of `sending_` not wholly written
    std::chrono::steady_clock::time_point last_taken_;  // when the reader last took some of the answer
    Phase phase_ = Phase::Head;
    std::size_t answered_ = 0;
    std::size_t head_parsed_ = 0;  // bytes of the present head the parser has taken
    std::size_t head_lines_ = 0;   // and the lines among them
    std::size_t dropped_ = 0;  // bytes read and dropped since the answer that ends it
    std::size_t most_dropped_ = 0;  // and the most that may be
    std::size_t body_owed_ = 0;  // of a page's body refused for its size, what is still to come
    bool send_buffer_bounded_ = false;
    bool passed_checks_ = false;  // the present request passed the Host, Origin and token checks
    bool clock_started_ = false;
    bool silent_ = false;  // waiting for a request's first byte
    bool drops_after_answer_ = false;
    bool overdue_ = false;
};

}  // namespace vosterly::serve
