// Connection benchmark: how long a page call takes through the loopback host while other local
// clients hold connections to it, as any program on the same machine could without the token:
//
//   - quiet: nothing else connected (the page's own use);
//   - idle: 1,000 connections that send nothing (each opened again as soon as the host closes it);
//   - slow: 300 connections that send a request head a byte a second (each opened again as soon
//     as the host closes it or answers);
//   - both at once;
//   - tokenless crowds that take what a page needs (tests/support/client_crowds.hpp): 600
//     clients that ask for the page script and never read it, 300 that read it at 32 KiB a
//     second, 10,000 that each hold 56 KB of a head that never ends, each crowd on its own and
//     all at once; 16,300 idle clients, and 16,300 that send a refused head and 4 KB after it,
//     each opened again as soon as the host closes it; 1,200 that send 64 KB pieces after a
//     refused head as fast as the host takes them; 5,000 that never read the script and have
//     16 KB of a next request behind it, and 3,000 such with the host limited to 3,000
//     descriptors; connections opened and closed at once, 1,000 every tenth of a second;
//   - 300 clients that send heads of 16,000 short lines in pieces that end inside a line;
//     connections opened and reset at once, 2,000 every tenth of a second, beside 16,300 idle
//     ones that keep the host at its connection bound; 3,000 idle clients beside a host limited
//     to 2,000 descriptors, and 2,000 with such a churn beside one limited to 1,024; 400 clients
//     that read the page script a byte a second; and 16,000 idle clients beside a host started
//     without huge pages for its heap (GLIBC_TUNABLES=glibc.malloc.hugetlb=0).
//
// Beside the calls' times, the host's resident memory (VmRSS) is given with the crowd there, and
// again once the crowd has gone and the host has had 5 s to hand back what it held; and so is
// the machine's TCP memory, which holds what the host leaves with the kernel (the "mem" of
// /proc/net/sockstat, with whatever else runs on the machine).
//
// Each call is `get_tags` on a connection of its own, timed from the connect to the last byte of
// the answer, with the page's event stream open (vosterly-serve in a process of its own, with a
// temporary HOME). The other connections are opened, and given three seconds to be taken in,
// before the calls are timed, one every 200 ms. Every answer is checked to be the tags'
// envelope; a call that fails stops the run.
//
//   build/bench/connection_bench [PROGRAM] [CALLS]
//
// PROGRAM defaults to the vosterly-serve of this build; CALLS (default 20) per case.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_shell/page_assets.hpp"
#include "platform/open_file_limit.hpp"
#include "served_host.hpp"
#include "support/client_crowds.hpp"

namespace vosterly::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int idle_count = 1000;
constexpr int slow_count = 300;

// A connection that sends what it is told and notices when the host is done with it.
class Connection {
public:
    explicit Connection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() const { return fd_ >= 0; }
    void send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Whether the host has closed the connection or answered on it: either way it is used up.
    bool used_up() {
        if (fd_ < 0) return true;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n >= 0) return true;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }

private:
    int fd_ = -1;
};

// The idle and slow clients, kept at their numbers by a thread of their own.
class Crowd {
public:
    Crowd(int port, int idle, int slow) : port_(port) {
        slow_head_ = fmt::format("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Slow: ", port);
        for (int i = 0; i < idle; ++i) idle_.push_back(std::make_unique<Connection>(port));
        for (int i = 0; i < slow; ++i) slow_.push_back(open_slow());
        thread_ = std::thread([this] { keep_up(); });
    }
    ~Crowd() {
        stop_ = true;
        thread_.join();
    }
private:
    std::unique_ptr<Connection> open_slow() {
        auto connection = std::make_unique<Connection>(port_);
        connection->send(slow_head_);
        return connection;
    }
    void keep_up() {
        auto next_byte = Clock::now();
        while (!stop_) {
            for (auto& connection : idle_) {
                if (connection->used_up()) {
                    connection = std::make_unique<Connection>(port_);
                }
            }
            const bool byte_due = Clock::now() >= next_byte;
            for (auto& connection : slow_) {
                if (connection->used_up()) {
                    connection = open_slow();
                } else if (byte_due) {
                    connection->send("x");
                }
            }
            if (byte_due) next_byte += 1s;
            std::this_thread::sleep_for(100ms);
        }
    }

    int port_;
    std::string slow_head_;
    std::vector<std::unique_ptr<Connection>> idle_, slow_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Figures {
    double median = 0, slowest = 0;
};

Figures time_calls(ServedHost& host, int calls) {
    std::vector<double> seconds;
    for (int i = 0; i < calls; ++i) {
        auto call = host.call("get_tags", "{}");
        if (!call) throw std::runtime_error(call.error());
        if (call->body.find("\"tags\":[") == std::string::npos)
            throw std::runtime_error("get_tags answered " + call->body.substr(0, 200));
        seconds.push_back(call->seconds);
        std::this_thread::sleep_for(200ms);
    }
    std::sort(seconds.begin(), seconds.end());
    return {seconds[seconds.size() / 2], seconds.back()};
}

std::string own_serve_program() { return VOSTERLY_SERVE_PROGRAM; }

// The host's resident memory in MiB.
long resident_mib(pid_t pid) {
    std::FILE* status = std::fopen(fmt::format("/proc/{}/status", pid).c_str(), "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib < 0 ? -1 : kib / 1024;
}

// The pages of memory the kernel's TCP sockets hold on the whole machine, in MiB.
long tcp_memory_mib() {
    std::FILE* sockstat = std::fopen("/proc/net/sockstat", "r");
    if (!sockstat) return -1;
    char line[256];
    long pages = -1;
    while (std::fgets(line, sizeof line, sockstat)) {
        if (std::strncmp(line, "TCP:", 4) != 0) continue;
        if (const char* mem = std::strstr(line, " mem ")) pages = std::atol(mem + 5);
    }
    std::fclose(sockstat);
    return pages < 0 ? -1 : pages * (::sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// The largest of the page's scripts.
std::string page_script_path() {
    const vosterly::PageAsset* largest = nullptr;
    for (const vosterly::PageAsset& asset : vosterly::page_assets())
        if (asset.path.ends_with(".js") && (!largest || asset.plain_size > largest->plain_size)) largest = &asset;
    return largest ? std::string(largest->path) : std::string("/index.html");
}

}  // namespace
}  // namespace vosterly::bench

int main(int argc, char** argv) {
    using namespace vosterly::bench;
    const std::string program = argc > 1 ? argv[1] : own_serve_program();
    const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const long limit = vosterly::raise_open_file_limit();
    if (limit < 16'300 + 256) {
        fmt::print(stderr, "connection_bench: this process may hold only {} descriptors\n", limit);
        return 1;
    }
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / fmt::format("vosterly-connection-bench-{}", ::getpid());
    std::filesystem::create_directories(home);
    int status = 0;
    try {
        auto host = ServedHost::start(program, home.string(), "/dev/null");
        if (!host) throw std::runtime_error(host.error());
        struct Case {
            const char* name;
            int idle, slow;
            vosterly::test::CrowdSizes crowd;
            long host_descriptors = 0;  // a host of its own with this descriptor limit
            bool without_huge_pages = false;  // a host of its own with glibc.malloc.hugetlb=0
        };
        fmt::print("{} calls of get_tags per case, {}\n", calls, program);
        fmt::print("| clients beside the page | median | slowest | host memory with them (after) | TCP memory with them "
                   "(after) |\n|---|---|---|---|---|\n");
        const std::string script = page_script_path();
        int own_hosts = 0;
        for (const Case& c :
             {Case{"none", 0, 0, {}}, Case{"1,000 idle", idle_count, 0, {}}, Case{"300 slow", 0, slow_count, {}},
              Case{"1,000 idle and 300 slow", idle_count, slow_count, {}},
              Case{"600 never reading the script", 0, 0, {600, 0, 0}},
              Case{"300 reading the script at 32 KiB/s", 0, 0, {0, 300, 0}},
              Case{"10,000 unfinished heads of 56 KB", 0, 0, {0, 0, 10'000}},
              Case{"the three crowds at once", 0, 0, {600, 300, 10'000}},
              Case{"16,300 idle", 0, 0, {.idle = 16'300}},
              Case{"16,300 refused heads with 4 KB after each", 0, 0, {.refused_then_a_little = 16'300}},
              Case{"1,200 sending 64 KB pieces after refused heads", 0, 0, {.refused_then_flooding = 1'200}},
              Case{"5,000 never reading, 16 KB of a next head behind", 0, 0, {.never_reading_with_next_head = 5'000}},
              Case{"3,000 of those, the host limited to 3,000 descriptors", 0, 0,
                   {.never_reading_with_next_head = 3'000}, 3'000},
              Case{"1,000 connections opened and closed every 0.1 s", 0, 0, {.opened_and_closed = 1'000}},
              Case{"300 heads of 16,000 short lines, in pieces", 0, 0, {.many_line_heads = 300}},
              Case{"16,300 idle and 2,000 connections opened and reset every 0.1 s", 0, 0,
                   {.idle = 16'300, .opened_and_reset = 2'000}},
              Case{"3,000 idle, the host limited to 2,000 descriptors", 0, 0, {.idle = 3'000}, 2'000},
              Case{"2,000 idle and 200 reset every 0.1 s, the host limited to 1,024 descriptors", 0, 0,
                   {.idle = 2'000, .opened_and_reset = 200}, 1'024},
              Case{"400 reading the script a byte a second", 0, 0, {.byte_a_second_readers = 400}},
              Case{"16,000 idle, the host without huge pages", 0, 0, {.idle = 16'000}, 0, true}}) {
            std::unique_ptr<ServedHost> own;
            if (c.host_descriptors > 0 || c.without_huge_pages) {
                // A library of its own: one host runs per library.
                const std::filesystem::path own_home = home / fmt::format("own-{}", ++own_hosts);
                std::filesystem::create_directories(own_home);
                if (c.without_huge_pages) ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0", 1);
                auto limited = ServedHost::start(program, own_home.string(), "/dev/null", c.host_descriptors);
                if (c.without_huge_pages) ::unsetenv("GLIBC_TUNABLES");
                if (!limited) throw std::runtime_error(limited.error());
                own = std::move(*limited);
            }
            ServedHost& served = own ? *own : **host;
            const pid_t pid = served.pid();
            std::unique_ptr<Crowd> crowd;
            std::unique_ptr<vosterly::test::ClientCrowd> tokenless;
            if (c.idle + c.slow > 0) crowd = std::make_unique<Crowd>(served.port(), c.idle, c.slow);
            if (c.crowd.held() + c.crowd.opened_and_closed + c.crowd.opened_and_reset > 0)
                tokenless = std::make_unique<vosterly::test::ClientCrowd>(served.port(), script, c.crowd);
            if (crowd || tokenless) std::this_thread::sleep_for(3s);
            const Figures figures = time_calls(served, calls);
            const long with_them = resident_mib(pid);
            const long tcp_with_them = tcp_memory_mib();
            crowd.reset();
            tokenless.reset();
            std::this_thread::sleep_for(5s);
            fmt::print("| {} | {:.3f} s | {:.3f} s | {} MiB ({} MiB) | {} MiB ({} MiB) |\n", c.name, figures.median,
                       figures.slowest, with_them, resident_mib(pid), tcp_with_them, tcp_memory_mib());
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "connection_bench: {}\n", e.what());
        status = 1;
    }
    std::filesystem::remove_all(home);
    return status;
}
