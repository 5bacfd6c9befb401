#pragma once
// Crowds of local clients without the token, held as a hostile program on the same machine
// could hold them against the loopback host, for the host's tests and its connection benchmark:
// - clients that ask for a page file and never read it (with 16 KB of a next request behind
//   the first, or without), and clients that read it at 32 KiB a second;
// - clients that send 56 KB of a head that never ends, and clients that send 64,000 bytes of
//   a head of 16,000 short lines that never ends, in pieces that end inside a line;
// - clients that ask for a page file and read it a byte a second;
// - idle clients that send nothing, each opened again as soon as the host closes it;
// - clients that send a refused head (a foreign Host) and then 4 KB, opened again the same way;
// - clients that send a refused head and then 64 KB pieces as fast as the host takes them,
//   opened again once the host ends them;
// - connections opened and closed at once, or reset at once, over and over.
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace vosterly::test {

struct CrowdSizes {
    int never_reading = 0;
    int slow_readers = 0;
    int unfinished_heads = 0;
    int many_line_heads = 0;
    int byte_a_second_readers = 0;
    int never_reading_with_next_head = 0;
    int idle = 0;
    int refused_then_a_little = 0;
    int refused_then_flooding = 0;
    // Opened and closed at once, this many every tenth of a second.
    int opened_and_closed = 0;
    // Opened and reset at once (closed discarding what is unsent), this many every tenth of a
    // second.
    int opened_and_reset = 0;

    int held() const {
        return never_reading + slow_readers + unfinished_heads + many_line_heads + byte_a_second_readers +
               never_reading_with_next_head + idle + refused_then_a_little + refused_then_flooding;
    }
};

class ClientCrowd {
public:
    // Opens the whole crowd at once; the readers ask for `asset_path`.
    ClientCrowd(int port, const std::string& asset_path, CrowdSizes sizes);
    ~ClientCrowd();
    ClientCrowd(const ClientCrowd&) = delete;
    ClientCrowd& operator=(const ClientCrowd&) = delete;

    // How many of the crowd's connections could be opened at first.
    std::size_t opened() const { return opened_; }

    // How many times a connection was opened again after the host ended it.
    std::size_t reopened() const { return reopened_; }

    // Closes every connection of the crowd.
    void stop();

private:
    enum class Kind { Quiet, Slow, ByteASecond, KeptUp, Flooding };
    struct Member {
        int fd;
        Kind kind;
        const std::string* request;  // what it sends on opening
    };

    bool open(Kind kind, const std::string* request, std::size_t piece_bytes = 0);
    void keep_up();

    int port_;
    std::string asset_request_, asset_with_next_head_, unfinished_head_, many_line_head_, refused_head_,
        refused_with_a_little_;
    int opened_and_closed_ = 0;
    int opened_and_reset_ = 0;
    std::vector<Member> members_;
    std::size_t opened_ = 0;
    std::atomic<std::size_t> reopened_{0};
    std::size_t tenths_ = 0;  // of a second, since the crowd opened
    std::atomic<bool> stopping_{false};
    std::thread keeper_;
};

}  // namespace vosterly::test
