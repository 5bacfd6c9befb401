#pragma once
// A connection to a host on 127.0.0.1 that sends exactly the bytes a test gives it: for
// requests no HTTP library would send (two Host headers, a head and then nothing), and for
// clients that send slowly.
#include <chrono>
#include <string>
#include <string_view>

namespace vosterly::test {

class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }

    // False once the host has closed the connection.
    bool send(std::string_view bytes);

    // The status of the first answer whose head arrives within `within`, 0 when none did. While
    // it waits it sends one more byte (`trickle`, when not empty) every 300 ms, as a client
    // sending its body slowly would.
    int read_status(std::chrono::milliseconds within, std::string_view trickle = {});

    // Whether the host closes the connection within `within` (what it sends before is read
    // and dropped).
    bool closed_within(std::chrono::milliseconds within);

    // Whether the host has closed the connection, without waiting.
    bool closed_now() { return closed_within(std::chrono::milliseconds(0)); }

private:
    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

}  // namespace vosterly::test
