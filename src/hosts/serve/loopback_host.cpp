#include "hosts/serve/loopback_host.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <optional>

#include <fmt/core.h>

#include "app_shell/command_table.hpp"
#include "app_shell/page_assets.hpp"
#include "hosts/serve/deadline_server.hpp"
#include "hosts/serve/request_guard.hpp"

namespace vosterly::serve {
namespace {

using namespace std::chrono_literals;

// Each connection is served on a thread of its own, so a slow client keeps nobody waiting
// (its request is dropped at its deadline). Past this many at once, connections wait in turn;
// the open /events streams, each holding one for good, leave the rest to calls.
constexpr std::size_t max_connections_at_once = 256;
static_assert(max_event_streams <= max_connections_at_once / 4);

// A browser's request head is a kilobyte or two; the HTTP library would read headers without
// end.
constexpr std::size_t max_request_head_bytes = 64 * 1024;

// The HTTP library refuses a form-encoded body (application/x-www-form-urlencoded, what curl's
// --data sends unless told otherwise) larger than this, whatever the body limit.
constexpr std::size_t form_body_limit_bytes = 8192;

// After an exit request, how long a call already under way may take to deliver its answer
// (the reset answers right after asking to end).
constexpr auto answer_grace_after_stop = 5s;

const char* const json_type = "application/json";

// httplib compresses a plain body on the fly for every client that accepts it, with brotli at
// its slowest setting when the browser offers it: the 2.4 MB list of 5,000 plug-ins took seven
// seconds, and even the page's document and style sheet and each small answer of the start-up
// took milliseconds apiece. Nothing over the loopback address gains from that, so a body goes
// out as a stream of known length, which httplib sends as it is. Only while the host is ending
// does a body stay plain, since httplib stops writing streams then: that is the answer to the
// call that ended it, which is short.
void send_uncompressed(httplib::Response& res, std::string body, const std::string& type) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    res.set_content_provider(shared->size(), type,
                             [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(shared->data() + offset, length);
                             });
}

// A large answer goes out as its envelope's head, its own text and the tail, read where they
// lie: the list of 20,000 plug-ins is 10 MB, and copying it into an envelope cost more than
// writing it.
void send_answer_pieces(httplib::Response& res, Answer answer) {
    auto shared = std::make_shared<const Answer>(std::move(answer));
    const std::array<std::string_view, 3> pieces = {answer_envelope_head(*shared), shared->json,
                                                    answer_envelope_tail};
    std::size_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    res.set_content_provider(total, json_type,
                             [shared, pieces](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 for (std::string_view piece : pieces) {
                                     if (length == 0) break;
                                     if (offset >= piece.size()) {
                                         offset -= piece.size();
                                         continue;
                                     }
                                     const std::size_t n = std::min(length, piece.size() - offset);
                                     if (!sink.write(piece.data() + offset, n)) return false;
                                     offset = 0;
                                     length -= n;
                                 }
                                 return true;
                             });
}

// `ending`: the host has been asked to end, and only a plain body still goes out.
void answer_http(httplib::Response& res, int status, Answer answer, bool ending = false) {
    res.status = status;
    // Refusals are short, and the error handler expects them as a body of their own.
    if (status == 200 && !ending) {
        send_answer_pieces(res, std::move(answer));
    } else {
        res.set_content(answer_envelope(answer), json_type);
    }
}

bool is_call_path(const std::string& path) { return path.rfind("/ipc/", 0) == 0; }

struct Refusal {
    int status;
    std::string text;
};

// What the head alone refuses, before a byte of the body is read or anything runs.
std::optional<Refusal> refuse_by_head(const httplib::Request& req, int port, const std::string& token) {
    // The library adds both ends' addresses and ports as four headers of its own.
    constexpr std::size_t headers_of_the_library = 4;
    if (req.headers.size() > max_request_headers + headers_of_the_library) {
        return Refusal{431, fmt::format("a request may carry at most {} headers", max_request_headers)};
    }
    // The checks below read one Host and one Origin; a second, which another reader might take
    // instead, makes the request ambiguous.
    if (req.get_header_value_count("Host") > 1 || req.get_header_value_count("Origin") > 1) {
        return Refusal{400, "a request may name its Host and its Origin once each"};
    }
    std::optional<std::string> origin;
    if (req.has_header("Origin")) origin = req.get_header_value("Origin");
    if (!host_header_allowed(req.get_header_value("Host"), port) || !origin_allowed(origin, port)) {
        return Refusal{403, "requests must come from the loopback address"};
    }
    const bool needs_token = is_call_path(req.path) || req.path == "/events";
    if (needs_token) {
        const std::string sent =
            req.path == "/events" ? req.get_param_value("token") : req.get_header_value("X-Vosterly-Token");
        if (!token_matches(sent, token)) return Refusal{403, "missing or wrong access token"};
    }
    // Only a call has a body to read.
    const bool reads_page = req.method == "GET" || req.method == "HEAD";
    if (!reads_page && !(req.method == "POST" && is_call_path(req.path))) return Refusal{404, "Not Found"};
    // The body limit is checked against the length a body declares; the library applies it to
    // no other framing (it read a chunked body of any size).
    if (req.has_header("Transfer-Encoding")) {
        return Refusal{411, "a request body must come with its Content-Length"};
    }
    if (req.has_header("Content-Length")) {
        switch (body_length(req.get_header_value("Content-Length"), max_call_body_bytes)) {
            case BodyLength::Acceptable:
                break;
            case BodyLength::TooLarge:
                return Refusal{413, fmt::format("the request body is larger than {} MiB",
                                                max_call_body_bytes / (1024 * 1024))};
            case BodyLength::NotANumber:
                return Refusal{400, "the request's Content-Length is not a number of bytes"};
        }
    }
    return std::nullopt;
}

bool only_blanks(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Synchronous commands take turns, as on the window's main thread: the scan cache relies on it
// (two cache misses never scan at once), and so does every command that reads and then writes.
bool takes_turns(const std::string& name) {
    const CommandSpec* command = find_command(name);
    return command != nullptr && command->kind == CommandKind::Synchronous;
}

}  // namespace

class LoopbackHost::Handle : public AppHandle {
public:
    explicit Handle(LoopbackHost& host) : host_(host) {}

    std::expected<void, std::string> emit_event(const std::string& name,
                                                const std::string& payload_json) override {
        // A line break would end the frame's "event:" line early and let the rest of the
        // name pose as another field.
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
            return std::unexpected(std::string("invalid event name"));
        if (host_.stopping_) return std::unexpected(std::string("the host is shutting down"));
        host_.events_.broadcast(name, payload_json);
        return {};
    }

    bool request_exit(int code) override { return host_.stop(code); }

    void spawn(std::function<void()> task) override { host_.run_task_(std::move(task)); }

private:
    LoopbackHost& host_;
};

LoopbackHost::LoopbackHost(Shell shell, std::string token, TaskRunner run_task)
    : shell_(std::move(shell)),
      token_(std::move(token)),
      run_task_(std::move(run_task)),
      server_(std::make_unique<DeadlineServer>(
          RequestLimits{request_deadline, max_request_head_bytes, max_connections_at_once})),
      handle_(std::make_unique<Handle>(*this)) {
    server_->set_payload_max_length(max_call_body_bytes);
    // httplib's default shares the port (SO_REUSEPORT): a second start on a busy port would
    // then split the calls between two hosts with different tokens. Reusing the address of a
    // just-closed listener is all a restart needs.
    // An answer goes out as its envelope's head, its text and its tail: with Nagle's algorithm the
    // last small piece waited for the browser's delayed acknowledgement of the ones before, some
    // 40 ms at the end of every answer.
    server_->set_tcp_nodelay(true);
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    install_routes();
}

LoopbackHost::~LoopbackHost() {
    stop(exit_code_);
}

AppHandle& LoopbackHost::app() { return *handle_; }

std::expected<int, std::string> LoopbackHost::bind(int port) {
    const int bound = server_->bind_and_listen("127.0.0.1", port);
    if (bound < 0) {
        return std::unexpected(
            fmt::format("cannot listen on 127.0.0.1:{}", port == 0 ? std::string("(any port)")
                                                                    : std::to_string(port)));
    }
    port_ = bound;
    serving_ = true;
    return port_;
}

std::string LoopbackHost::page_address() const {
    return fmt::format("http://127.0.0.1:{}/index.html#token={}", port_, token_);
}

int LoopbackHost::run() {
    if (!stopping_) server_->listen_after_bind();
    // listen returns only once every request thread has finished.
    return exit_code_;
}

bool LoopbackHost::stop(int code) {
    if (!serving_.exchange(false)) return false;
    exit_code_ = code;
    stopping_ = true;
    events_.close();
    server_->stop();
    return true;
}

void LoopbackHost::install_routes() {
    // Refusals come first, before a body is read or anything runs. A client that waits to be
    // told to send its body is refused the same way, before it sends any.
    auto refuse = [this](const httplib::Request& req, httplib::Response& res) {
        auto refusal = refuse_by_head(req, port_, token_);
        if (!refusal) return false;
        if (refusal->status == 404 && !is_call_path(req.path)) {
            res.status = 404;
            res.set_content("Not Found", "text/plain; charset=utf-8");
        } else {
            answer_http(res, refusal->status, error_answer(refusal->text));
        }
        this_connection::close_after_answer(res);
        return true;
    };
    server_->set_pre_routing_handler([refuse](const httplib::Request& req, httplib::Response& res) {
        return refuse(req, res) ? httplib::Server::HandlerResponse::Handled
                                : httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_expect_100_continue_handler([refuse](const httplib::Request& req, httplib::Response& res) {
        return refuse(req, res) ? res.status : 100;
    });

    server_->Post(R"(/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        CallArguments arguments = Json::object();
        if (req.get_header_value("Content-Type").rfind("application/octet-stream", 0) == 0) {
            arguments = BytesPayload{req.body};
        } else if (!only_blanks(req.body)) {
            auto parsed = parse_page_json(req.body);
            if (!parsed) {
                answer_http(res, 400, error_answer("the request body is " + parsed.error()));
                return;
            }
            arguments = std::move(*parsed);
        }

        auto answer = std::make_shared<std::promise<Answer>>();
        auto answered = answer->get_future();
        PageCall page_call{name, std::move(arguments), [answer](Answer a) { answer->set_value(std::move(a)); },
                           handle_.get()};
        if (takes_turns(name)) {
            // A call still waiting when the host ends is dropped unanswered (the 500 below).
            synchronous_turns_.submit([this, call = std::move(page_call)]() mutable {
                route_page_call(shell_, "main", std::move(call));
            });
        } else {
            route_page_call(shell_, "main", std::move(page_call));
        }

        std::optional<std::chrono::steady_clock::time_point> stop_seen;
        while (answered.wait_for(100ms) != std::future_status::ready) {
            if (!stopping_) continue;
            if (!stop_seen) stop_seen = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - *stop_seen > answer_grace_after_stop) {
                answer_http(res, 503, error_answer("the program ended before the command answered"));
                return;
            }
        }
        try {
            Answer given = answered.get();
            answer_http(res, 200, std::move(given), stopping_);
        } catch (const std::future_error&) {
            // The responder was dropped unanswered: say so instead of hanging the page.
            answer_http(res, 500, error_answer("command " + name + " ended without an answer"));
        }
    });

    server_->Get("/events", [this](const httplib::Request&, httplib::Response& res) {
        auto subscription = events_.subscribe(max_event_streams);
        if (!subscription) {
            this_connection::close_after_answer(res);
            answer_http(res, 503,
                        error_answer(fmt::format("too many event streams are open (at most {})", max_event_streams)));
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        auto greeted = std::make_shared<bool>(false);
        auto last_write = std::make_shared<std::chrono::steady_clock::time_point>(
            std::chrono::steady_clock::now());
        res.set_chunked_content_provider(
            "text/event-stream",
            [subscription, greeted, last_write](std::size_t, httplib::DataSink& sink) {
                if (!*greeted) {
                    // A comment line: lets the reader know the stream is open.
                    *greeted = true;
                    static const std::string hello = ": connected\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                bool ended = false;
                if (auto frame = subscription->next(500ms, ended)) {
                    *last_write = std::chrono::steady_clock::now();
                    return sink.write(frame->data(), frame->size());
                }
                if (ended) {
                    sink.done();
                    return true;
                }
                if (!sink.is_writable()) return false;
                // A quiet stream still writes now and then, so a closed reader is noticed.
                if (std::chrono::steady_clock::now() - *last_write > 15s) {
                    *last_write = std::chrono::steady_clock::now();
                    static const std::string ping = ": ping\n\n";
                    return sink.write(ping.data(), ping.size());
                }
                return true;
            });
    });

    server_->Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
        auto asset = serve_page_asset(req.path);
        if (!asset) {
            res.status = 404;
            res.set_content("Not Found", "text/plain; charset=utf-8");
            return;
        }
        send_uncompressed(res, std::move(asset->body), asset->content_type);
    });

    // httplib answers some refusals itself (an oversized body, a path no route takes) with an
    // empty body; a call gets the answer envelope all the same.
    server_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (!is_call_path(req.path) && res.status == 404) {
            res.set_content("Not Found", "text/plain; charset=utf-8");
            return;
        }
        std::string text;
        if (this_connection::request_overdue()) {
            res.status = 408;
            text = fmt::format("the request did not arrive whole within {} s", request_deadline.count());
        } else if (this_connection::request_head_too_long()) {
            res.status = 431;
            text = fmt::format("a request's line and headers may hold at most {} KiB", max_request_head_bytes / 1024);
        } else if (res.status == 413 && req.body.size() > form_body_limit_bytes &&
            req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
            text = fmt::format("a form-encoded request body may hold at most {} KiB; send the "
                               "arguments as Content-Type application/json",
                               form_body_limit_bytes / 1024);
        } else if (res.status == 413) {
            text = fmt::format("the request body is larger than {} MiB", max_call_body_bytes / (1024 * 1024));
        } else {
            text = fmt::format("the request failed with HTTP status {}", res.status);
        }
        res.set_content(answer_envelope(error_answer(text)), json_type);
    });
}

}  // namespace vosterly::serve
