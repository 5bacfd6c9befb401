/*
 * Holds the host's parts together: the shell, the token, the task runner, the event hub and a
 * shared ServeContext that the acceptor and its connections read. The constructor fills that
 * context with the token, the event hub and run_call, which sends each call through the shell, the
 * handle and the two worker pools. bind must succeed before stop does anything, because stop only
 * acts once bind has set serving_. stop closes the event streams and the acceptor, and that makes
 * run return; the destructor stops again and then runs what the cancelled operations left queued.
 */
#include "hosts/serve/loopback_host.hpp"

#include <fmt/core.h>

#include "hosts/serve/call_route.hpp"
#include "hosts/serve/connection_acceptor.hpp"
#include "hosts/serve/serve_context.hpp"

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
      handle_(std::make_unique<Handle>(*this)),
      context_(std::make_shared<ServeContext>()) {
    context_->token = token_;
    context_->events = &events_;
    // Each call builds a fresh CallRoute over the host's own shell, handle and pools, so the
    // context holds the host only through this lambda.
    context_->run_call = [this](std::string name, std::string content_type, std::string body, CallDone done) {
        run_call(CallRoute{shell_, *handle_, synchronous_turns_, intake_}, std::move(name), std::move(content_type),
                 std::move(body), std::move(done));
    };
    acceptor_ = std::make_unique<ConnectionAcceptor>(context_);
}

LoopbackHost::~LoopbackHost() {
    stop(exit_code_);
    // The serving thread has ended; what the connections' cancelled operations still hold (the
    // connections themselves, which hold the context) goes now instead of never.
    context_->registry.close_all();
    // restart lets the stopped io_context run again, and poll runs only the handlers already
    // ready, without waiting for more.
    context_->io.restart();
    context_->io.poll();
}

AppHandle& LoopbackHost::app() { return *handle_; }

std::expected<int, std::string> LoopbackHost::bind(int port) {
    auto bound = acceptor_->listen_on_loopback(port);
    if (!bound) {
        return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}",
                                           port == 0 ? std::string("(any port)") : std::to_string(port),
                                           bound.error()));
    }
    port_ = context_->port = *bound;
    serving_ = true;
    return port_;
}

std::string LoopbackHost::page_address() const {
    return fmt::format("http://127.0.0.1:{}/index.html#token={}", port_, token_);
}

int LoopbackHost::run() {
    if (!stopping_) acceptor_->serve();
    return exit_code_;
}

bool LoopbackHost::stop(int code) {
    // exchange lets only the first caller stop the host; a host never bound, or already stopped,
    // answers false and keeps its earlier exit code.
    if (!serving_.exchange(false)) return false;
    exit_code_ = code;
    stopping_ = true;
    events_.close();
    acceptor_->stop();
    return true;
}

}  // namespace vosterly::serve
