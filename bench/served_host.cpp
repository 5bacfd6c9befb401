#include "served_host.hpp"

#include <fcntl.h>
#include <httplib.h>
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

extern char** environ;

namespace vosterly::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One line of the child's standard output, or nothing when it closed first.
std::optional<std::string> read_line(int fd) {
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
                                                                        const std::string& diagnostics_path) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, diagnostics_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0) environment.emplace_back(*e);
    environment.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program_arg = program, port_flag = "--port", port_any = "0";
    char* argv[] = {program_arg.data(), port_flag.data(), port_any.data(), nullptr};

    auto host = std::unique_ptr<ServedHost>(new ServedHost);
    const int spawned = ::posix_spawn(&host->pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        host->pid_ = -1;
        return std::unexpected("cannot start " + program + ": " + std::strerror(spawned));
    }
    host->output_fd_ = out[0];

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
    host->event_reader_ = std::thread([raw = host.get()] { raw->read_events(); });
    // The page listens before it calls; so does the benchmark.
    for (int i = 0; i < 500 && !host->listening_; ++i) std::this_thread::sleep_for(10ms);
    if (!host->listening_) return std::unexpected(std::string("the host's event stream did not open"));
    return host;
}

void ServedHost::read_events() {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(24h);
    std::string pending;
    client.Get(
        "/events?token=" + token_, [&](const char* data, std::size_t size) {
            listening_ = true;
            pending.append(data, size);
            std::size_t at;
            while ((at = pending.find('\n')) != std::string::npos) {
                if (pending.compare(0, at, "event: scan-progress") == 0) ++progress_events_;
                pending.erase(0, at + 1);
            }
            return !ending_;
        });
}

ServedHost::~ServedHost() {
    ending_ = true;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (event_reader_.joinable()) event_reader_.join();
    if (output_drain_.joinable()) output_drain_.join();
    if (output_fd_ >= 0) ::close(output_fd_);
}

std::expected<TimedCall, std::string> ServedHost::call(const std::string& command, const std::string& arguments_json) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(24h);
    client.set_write_timeout(1h);
    const httplib::Headers headers = {{"X-Vosterly-Token", token_}};
    const auto start = Clock::now();
    auto response = client.Post("/ipc/" + command, headers, arguments_json, "application/json");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!response) return std::unexpected(command + ": the request failed: " + httplib::to_string(response.error()));
    if (response->status != 200 || response->body.rfind("{\"ok\":", 0) != 0)
        return std::unexpected(command + " answered " + std::to_string(response->status) + ": " +
                               response->body.substr(0, 300));
    return TimedCall{seconds, response->body.size()};
}

std::size_t ServedHost::peak_memory_bytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // the text is in kB
    }
    return 0;
}

}  // namespace vosterly::bench
