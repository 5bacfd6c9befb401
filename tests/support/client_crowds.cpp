#include "support/client_crowds.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;

// A small receive buffer, so that the host cannot hand a whole file to the kernel and be done.
constexpr int receive_buffer_bytes = 4096;
constexpr std::size_t head_bytes_sent = 56 * 1024;
// 32 KiB a second, read in tenths.
constexpr std::size_t slow_read_bytes = 32 * 1024 / 10;

int connect_to(int port, bool small_receive_buffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (small_receive_buffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ClientCrowd::ClientCrowd(int port, const std::string& asset_path, CrowdSizes sizes) {
    const std::string host_line = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string asset_request = "GET " + asset_path + " HTTP/1.1\r\n" + host_line + "\r\n";
    const std::string unfinished_head =
        "POST /ipc/get_tags HTTP/1.1\r\n" + host_line + "X-Pad: " + std::string(head_bytes_sent, 'a');
    auto open = [&](std::vector<int>& into, const std::string& request, bool small_buffer) {
        const int fd = connect_to(port, small_buffer);
        if (fd < 0) return;
        into.push_back(fd);
        // A connection the host has dropped to make room fails here; it still counts as opened.
        (void)send_all(fd, request);
        ++opened_;
    };
    for (int i = 0; i < sizes.never_reading; ++i) open(quiet_, asset_request, true);
    for (int i = 0; i < sizes.slow_readers; ++i) open(slow_, asset_request, true);
    for (int i = 0; i < sizes.unfinished_heads; ++i) open(quiet_, unfinished_head, false);
    reader_ = std::thread([this] {
        std::vector<char> buffer(slow_read_bytes);
        while (!stopping_) {
            for (int fd : slow_) (void)::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            std::this_thread::sleep_for(100ms);
        }
    });
}

ClientCrowd::~ClientCrowd() { stop(); }

void ClientCrowd::stop() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    for (int fd : quiet_) ::close(fd);
    for (int fd : slow_) ::close(fd);
    quiet_.clear();
    slow_.clear();
}

}  // namespace vosterly::test
