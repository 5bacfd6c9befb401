#pragma once
// A connection to a host on 127.0.0.1 that sends exactly the bytes a test gives it: for
// requests no HTTP library would send (two Host headers, a head and then nothing), and for
// clients that send slowly.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vosterly::test {

class RawConnection {
public:
    // With `receive_buffer_bytes`, the connection takes no more than that at once, in small
    // segments, as a slow reader's would.
    explicit RawConnection(int port, int receive_buffer_bytes = 0);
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

    struct Answer {
        int status = 0;
        std::string head;  // the status line and the headers
        std::string body;
    };
    // The next whole answer that arrives within `within`: its head, and as many bytes of body as
    // its Content-Length gives (none for the answer to a HEAD request). Nothing when none arrived
    // whole in time.
    std::optional<Answer> read_answer(std::chrono::milliseconds within, bool to_head_request = false);

    // What arrives within `within`, at least a byte; nothing once the host has closed the
    // connection or when nothing came.
    std::optional<std::string> read_some(std::chrono::milliseconds within);

    // Whether the host closes the connection within `within` (what it sends before is read
    // and dropped).
    bool closed_within(std::chrono::milliseconds within);

    // Ends this side as a client may: sends its end and reads on (half-close), closes, or resets
    // (closes discarding what is unsent, which the host sees as a reset).
    void half_close();
    void close();
    void reset();

    // Whether the host has closed the connection, without waiting.
    bool closed_now() { return closed_within(std::chrono::milliseconds(0)); }

private:
    // Reads what arrives within `until`; false once nothing more can arrive.
    bool receive_until(std::chrono::steady_clock::time_point until);

    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

}  // namespace vosterly::test
