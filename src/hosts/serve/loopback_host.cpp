#include "hosts/serve/loopback_host.hpp"

#include <httplib.h>

#include <fmt/core.h>

#include "app_shell/page_assets.hpp"
#include "hosts/serve/answer_writing.hpp"
#include "hosts/serve/call_route.hpp"
#include "hosts/serve/deadline_server.hpp"
#include "hosts/serve/event_route.hpp"
#include "hosts/serve/request_refusals.hpp"

namespace vosterly::serve {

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
          RequestLimits{request_deadline, silent_connection_timeout,
                        HeadLimits{max_request_line_bytes, max_header_line_bytes, max_request_headers,
                                   max_request_head_bytes},
                        max_request_threads},
          refusal_answer)),
      handle_(std::make_unique<Handle>(*this)) {
    server_->set_payload_max_length(max_call_body_bytes);
    install_routes();
}

LoopbackHost::~LoopbackHost() {
    stop(exit_code_);
}

AppHandle& LoopbackHost::app() { return *handle_; }

std::expected<int, std::string> LoopbackHost::bind(int port) {
    auto bound = server_->listen_on_loopback(port);
    if (!bound) {
        return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}",
                                           port == 0 ? std::string("(any port)") : std::to_string(port),
                                           bound.error()));
    }
    port_ = *bound;
    serving_ = true;
    return port_;
}

std::string LoopbackHost::page_address() const {
    return fmt::format("http://127.0.0.1:{}/index.html#token={}", port_, token_);
}

int LoopbackHost::run() {
    // Returns only once every request under way has finished.
    if (!stopping_) server_->serve();
    return exit_code_;
}

bool LoopbackHost::stop(int code) {
    if (!serving_.exchange(false)) return false;
    exit_code_ = code;
    stopping_ = true;
    events_.close();
    server_->stop_serving();
    return true;
}

void LoopbackHost::install_routes() {
    // Refusals come first, before a body is read or anything runs. A client that waits to be
    // told to send its body is refused the same way, before it sends any.
    auto refuse = [this](const httplib::Request& req, httplib::Response& res) {
        auto refusal = refuse_by_head(req, port_, token_);
        if (!refusal) return false;
        if (refusal->status == 404 && !is_call_path(req.path)) {
            answer_not_found(res);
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
        answer_call(CallRoute{shell_, *handle_, synchronous_turns_, stopping_}, req, res);
    });
    server_->Get("/events", [this](const httplib::Request&, httplib::Response& res) { open_event_stream(events_, res); });
    server_->Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
        auto asset = serve_page_asset(req.path);
        if (!asset) {
            answer_not_found(res);
            return;
        }
        send_uncompressed(res, std::move(asset->body), asset->content_type);
    });

    // httplib answers some refusals itself (an oversized body, a path no route takes) with an
    // empty body; a call gets the answer envelope all the same.
    server_->set_error_handler(explain_library_refusal);
}

}  // namespace vosterly::serve
