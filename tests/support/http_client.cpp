/*
 * Each request gets its own io_context and socket, with kernel send and receive timeouts, so every
 * blocking write or read ends in time. The request always carries Connection: close, and the
 * answer is read by a Beast parser that is either stored whole or streamed to a receiver. Any
 * exception, such as a refused connection, turns into an empty result.
 */
#include "support/http_client.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

namespace vosterly::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Only whole seconds are set, with tv_usec left at 0; a timeout of zero seconds means no timeout
// at all for these socket options.
void set_timeout(net::ip::tcp::socket& socket, int option, std::chrono::seconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count());
    ::setsockopt(socket.native_handle(), SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

// Returns the first match in the order the host sent the headers, comparing names without regard
// to case.
std::string HttpResponse::get_header_value(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (beast::iequals(key, name)) return value;
    return {};
}

bool HttpResponse::has_header(std::string_view name) const {
    for (const auto& header : headers)
        if (beast::iequals(header.first, name)) return true;
    return false;
}

HttpClient::HttpClient(std::string host, int port) : host_(std::move(host)), port_(port) {}

HttpResult HttpClient::get(const std::string& path, const Headers& headers) {
    return send("GET", path, headers, nullptr, {}, nullptr);
}

HttpResult HttpClient::post(const std::string& path, const Headers& headers, const std::string& body,
                            const std::string& content_type) {
    return send("POST", path, headers, &body, content_type, nullptr);
}

HttpResult HttpClient::get(const std::string& path, const std::function<bool(const char*, std::size_t)>& receiver) {
    return send("GET", path, {}, nullptr, {}, &receiver);
}

HttpResult HttpClient::send(const std::string& method, const std::string& path, const Headers& headers,
                            const std::string* body, const std::string& content_type,
                            const std::function<bool(const char*, std::size_t)>* receiver) {
    try {
        net::io_context io;
        net::ip::tcp::socket socket(io);
        socket.connect(net::ip::tcp::endpoint(net::ip::make_address(host_), static_cast<unsigned short>(port_)));
        set_timeout(socket, SO_RCVTIMEO, read_timeout_);
        set_timeout(socket, SO_SNDTIMEO, write_timeout_);

        http::request<http::string_body> request;
        request.method_string(method);
        request.target(path);
        request.version(11);
        // Host is added only when the caller gives no exact-case "Host" key, so a test can send a
        // foreign one.
        if (headers.find("Host") == headers.end()) request.set(http::field::host, host_ + ":" + std::to_string(port_));
        for (const auto& [name, value] : headers) request.insert(name, value);
        // set replaces every Connection field, including one the caller gave, so the host always
        // closes after this one answer.
        request.set(http::field::connection, "close");
        if (body) {
            request.set(http::field::content_type, content_type);
            request.body() = *body;
            // prepare_payload fills in Content-Length from the body.
            request.prepare_payload();
        }
        // A host that refuses a request by its head may close before the body is all sent;
        // its answer is read all the same.
        beast::error_code sent;
        http::write(socket, request, sent);

        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Heads up to 64 KiB are accepted, and bodies have no limit, so large page files can be
        // read whole.
        parser.header_limit(64 * 1024);
        parser.body_limit(boost::none);
        // Held by reference by the parser, so it lives as long.
        auto pass_on = [receiver](std::uint64_t, std::string_view piece, beast::error_code& error) {
            if (!(*receiver)(piece.data(), piece.size())) error = net::error::operation_aborted;
            return piece.size();
        };
        // Beast calls this only for chunked bodies, and then it does not store them, so
        // response.body stays empty; a body sent with a length is stored instead and handed over
        // at the end.
        if (receiver) parser.on_chunk_body(pass_on);
        beast::error_code error;
        http::read(socket, buffer, parser, error);
        const bool stopped_by_receiver = receiver && error == net::error::operation_aborted;
        // An error before the head was complete always gives nothing. With a receiver, an error
        // after the head, such as the read timeout on an event stream that never ends, still
        // returns the status and headers; without a receiver, any error gives nothing.
        if (error && !stopped_by_receiver && !parser.is_header_done()) return std::nullopt;
        if (error && !stopped_by_receiver && !receiver) return std::nullopt;
        HttpResponse response;
        response.status = static_cast<int>(parser.get().result_int());
        for (const auto& field : parser.get()) response.headers.emplace_back(field.name_string(), field.value());
        response.body = std::move(parser.get().body());
        // Here a body sent with a length reaches the receiver in one piece, and the receiver's
        // return value is not used.
        if (receiver && !response.body.empty()) (*receiver)(response.body.data(), response.body.size());
        return response;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace vosterly::test
