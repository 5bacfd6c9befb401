/*
 * Starts the host program as a child process and learns its port and token from the first line it
 * prints. Two threads then run beside it: one drains the rest of its standard output, and one
 * holds a GET on /events and records scan-progress frames. call() sends one POST over a fresh
 * loopback socket and times it through the last byte of the answer. final_step() waits on a
 * condition variable that the event reader signals. The destructor sets ending_, stops the process
 * and waits for it, and only then joins the threads.
 */
#include "support/http_client.hpp"
#include "served_host.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <vector>

#include "text/json.hpp"

// Declared so the child's environment can be built from the benchmark's own.
extern char** environ;

namespace vosterly::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One line of the child's standard output, or nothing when it closed first.
std::optional<std::string> read_line(int fd) {
    // Reads one byte at a time so nothing past the first newline is consumed; the drain thread
    // later reads the rest from the same descriptor. A partial line cut off by end of file is
    // discarded.
    std::string line;
    char c;
    while (true) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
}

}  // namespace

std::expected<std::unique_ptr<ServedHost>, std::string> ServedHost::start(const std::string& program,
                                                                        const std::string& home,
                                                                        const std::string& diagnostics_path,
                                                                        long descriptor_limit) {
    // Both ends are close-on-exec, so the child keeps only the dup2 copy on descriptor 1. Once the
    // parent closes out[1], the read end sees end of file when the child exits.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Standard error truncates the diagnostics file on each start, and standard input is
    // /dev/null.
    posix_spawn_file_actions_addopen(&actions, 2, diagnostics_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    // Every HOME= entry is dropped and one HOME for `home` is appended. envp points into these
    // strings, so `environment` must not change after this point.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0) environment.emplace_back(*e);
    environment.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Port 0 is passed on the command line; the port actually used is read back from the ready
    // line.
    std::string program_arg = program, port_flag = "--port", port_any = "0";
    // With a descriptor limit, a shell sets it (soft and hard) and becomes the program.
    std::string shell = "/bin/sh", dash_c = "-c",
                limited = "ulimit -n " + std::to_string(descriptor_limit) + " && exec \"$0\" \"$@\"";
    // These arrays hold pointers into the local strings above, which must stay alive until
    // posix_spawn returns.
    char* argv[] = {program_arg.data(), port_flag.data(), port_any.data(), nullptr};
    // Under sh -c, "$0" is the program and "$@" is "--port 0". For example, a limit of 256 runs
    // "ulimit -n 256 && exec ...", and exec keeps pid_ as the program's own pid.
    char* limited_argv[] = {shell.data(), dash_c.data(), limited.data(), program_arg.data(), port_flag.data(),
                            port_any.data(), nullptr};

    auto host = std::unique_ptr<ServedHost>(new ServedHost);
    // posix_spawn does no PATH search, so `program` must be a path.
    const int spawned = descriptor_limit > 0
                            ? ::posix_spawn(&host->pid_, shell.c_str(), &actions, nullptr, limited_argv, envp.data())
                            : ::posix_spawn(&host->pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawn returns its error number instead of setting errno. pid_ is reset so the
    // destructor sends no signal.
    if (spawned != 0) {
        ::close(out[0]);
        host->pid_ = -1;
        return std::unexpected("cannot start " + program + ": " + std::strerror(spawned));
    }
    host->output_fd_ = out[0];

    // The whole first line must match: group 1 is the port and group 2 the hex token. This read
    // blocks until that line arrives or the output closes.
    static const std::regex ready(R"(^Vosterly is at http://127\.0\.0\.1:(\d+)/index\.html#token=([0-9a-f]+)$)");
    const auto line = read_line(host->output_fd_);
    std::smatch m;
    if (!line || !std::regex_match(*line, m, ready))
        return std::unexpected("the host did not say where it listens: " + line.value_or("(no line)"));
    host->port_ = std::stoi(m[1]);
    host->token_ = m[2];

    // Whatever else the host prints (the schema's first-use lines) must not fill the pipe.
    host->output_drain_ = std::thread([fd = host->output_fd_] {
        char buffer[4096];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    });
    // The raw pointer stays valid because the destructor joins this thread before the object goes
    // away.
    host->event_reader_ = std::thread([raw = host.get()] { raw->read_events(); });
    // The page listens before it calls; so does the benchmark.
    for (int i = 0; i < 500 && !host->listening_; ++i) std::this_thread::sleep_for(10ms);
    if (!host->listening_) return std::unexpected(std::string("the host's event stream did not open"));
    return host;
}

void ServedHost::read_events() {
    // A 24-hour read timeout keeps an idle stream from being dropped between scans.
    test::HttpClient client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::hours(24));
    // `pending` carries a partial line across chunks. in_progress_event marks whether the current
    // event is scan-progress, so data lines of other events are ignored.
    std::string pending;
    bool in_progress_event = false;
    client.get(
        "/events?token=" + token_, [&](const char* data, std::size_t size) {
            listening_ = true;
            pending.append(data, size);
            std::size_t at;
            while ((at = pending.find('\n')) != std::string::npos) {
                const std::string_view line = std::string_view(pending).substr(0, at);
                // Counts event lines, not data lines.
                if (line == "event: scan-progress") {
                    ++progress_events_;
                    in_progress_event = true;
                } else if (line.starts_with("event: ")) {
                    in_progress_event = false;
                } else if (in_progress_event && line.starts_with("data: ")) {
                    // Payloads that are not objects, lack progress 100 or have no text step are
                    // skipped; a missing progress reads as 0.
                    const Json payload = Json::parse(line.substr(6), nullptr, false);
                    if (payload.is_object() && payload.value("progress", 0) == 100 && payload.contains("step") &&
                        payload["step"].is_string()) {
                        std::lock_guard lock(final_step_mutex_);
                        final_step_ = payload["step"].get<std::string>();
                        // Each match overwrites the previous one, so the newest 100 % step wins.
                        final_step_arrived_.notify_all();
                    }
                }
                pending.erase(0, at + 1);
            }
            // Returning false asks the client to stop, but this is only seen when another chunk
            // arrives.
            return !ending_;
        });
}

std::optional<std::string> ServedHost::final_step(std::chrono::milliseconds wait) {
    std::unique_lock lock(final_step_mutex_);
    // Returns at once if a step is already held; on timeout the result is nullopt. The value stays
    // until forget_final_step().
    final_step_arrived_.wait_for(lock, wait, [&] { return final_step_.has_value(); });
    return final_step_;
}

void ServedHost::forget_final_step() {
    // Call this before the call whose final step is wanted, so an earlier step is not mistaken for
    // it.
    std::lock_guard lock(final_step_mutex_);
    final_step_.reset();
}

ServedHost::~ServedHost() {
    // ending_ is set first. The process's exit closes the event connection and the stdout pipe,
    // which unblocks both threads before they are joined.
    ending_ = true;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (event_reader_.joinable()) event_reader_.join();
    if (output_drain_.joinable()) output_drain_.join();
    // Closed only after the drain thread, which reads it, has been joined.
    if (output_fd_ >= 0) ::close(output_fd_);
}

// The call is made on a plain socket read a megabyte at a time, as a browser reads: the
// HTTP library's client reads 4 KiB at a time, with a wait before each read, and on a 10 MB
// answer that added a good tenth of a second of its own to what the host takes.
std::expected<TimedCall, std::string> ServedHost::call(const std::string& command, const std::string& arguments_json) {
    // Connection: close lets the read loop end at end of file. Content-Length is the byte size of
    // the arguments.
    const std::string head = fmt::format(
        "POST /ipc/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Vosterly-Token: {}\r\n"
        "Content-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
        command, port_, token_, arguments_json.size());
    const std::string request = head + arguments_json;

    // Timing includes socket creation, connect and close.
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(command + ": socket: " + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    std::string failure;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        failure = std::string("connect: ") + std::strerror(errno);
    } else {
        for (std::size_t sent = 0; failure.empty() && sent < request.size();) {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE. The loop
            // resends whatever a partial send left over.
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failure = std::string("send: ") + std::strerror(errno);
            else sent += static_cast<std::size_t>(n);
        }
        // Read until the host closes the connection (the request asked it to).
        std::vector<char> buffer(1 << 20);
        while (failure.empty()) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failure = std::string("recv: ") + std::strerror(errno);
            // Zero means the host closed the connection, which ends a complete read.
            if (n <= 0) break;
            response.append(buffer.data(), static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!failure.empty()) return std::unexpected(command + ": the request failed: " + failure);

    const std::size_t header_end = response.find("\r\n\r\n");
    if (header_end == std::string::npos) return std::unexpected(command + ": no complete answer");
    const std::string_view body = std::string_view(response).substr(header_end + 4);
    // Only a 200 status whose body starts {"ok": counts as success; otherwise the first 300 bytes
    // are the error.
    if (response.rfind("HTTP/1.1 200 ", 0) != 0 || !body.starts_with("{\"ok\":"))
        return std::unexpected(command + " answered: " + response.substr(0, std::min<std::size_t>(300, response.size())));
    // The whole body arrived: its length is the one the head announced.
    static const std::regex length(R"(\r\nContent-Length: (\d+)\r\n)", std::regex::icase);
    std::smatch m;
    // Keeps the last header's "\r\n" so the pattern can match the final header line. For example,
    // "\r\nContent-Length: 12\r\n" passes only with a 12-byte body, and a missing header also
    // fails.
    const std::string header_text = response.substr(0, header_end + 2);
    if (!std::regex_search(header_text, m, length) || std::stoull(m[1]) != body.size())
        return std::unexpected(command + ": the answer was cut short");
    // answer_bytes counts the body only, not the head.
    return TimedCall{seconds, body.size(), std::string(body)};
}

std::size_t ServedHost::peak_memory_bytes() const {
    // Returns 0 if the status file cannot be read, for example after the process has gone, or if
    // it has no VmHWM line. "VmHWM:   5120 kB" gives 5,242,880.
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // the text is in kB
    }
    return 0;
}

}  // namespace vosterly::bench
