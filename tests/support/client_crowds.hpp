#pragma once
// Crowds of local clients without the token, held as a hostile program on the same machine
// could hold them against the loopback host: clients that ask for a page file and never read
// it, clients that read it at 32 KiB a second, and clients that send 56 KB of a head that never
// ends. For the host's tests and its connection benchmark.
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
};

class ClientCrowd {
public:
    // Opens the whole crowd at once; the readers ask for `asset_path`.
    ClientCrowd(int port, const std::string& asset_path, CrowdSizes sizes);
    ~ClientCrowd();
    ClientCrowd(const ClientCrowd&) = delete;
    ClientCrowd& operator=(const ClientCrowd&) = delete;

    // How many of the crowd's connections could be opened.
    std::size_t opened() const { return opened_; }

    // Closes every connection of the crowd.
    void stop();

private:
    std::vector<int> quiet_;  // never read, or send nothing more
    std::vector<int> slow_;
    std::size_t opened_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace vosterly::test
