#pragma once
// vosterly-serve as the benchmark runs it: the real program in a process of its own, with a
// HOME of the benchmark's choosing, called over HTTP as the page calls it, with one reader on
// its event stream as an open page has. A call is timed from the request to the last byte of
// the answer.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vosterly::bench {

struct TimedCall {
    double seconds = 0;
    std::size_t answer_bytes = 0;
    std::string body;  // the answer as sent, {"ok": ...}
};

class ServedHost {
public:
    // Starts `program` with HOME set to `home`; its standard error goes to `diagnostics_path`
    // ("/dev/null" keeps the lines from costing more than they would in a file). With
    // `descriptor_limit`, the program may hold at most that many descriptors.
    static std::expected<std::unique_ptr<ServedHost>, std::string> start(const std::string& program,
                                                                       const std::string& home,
                                                                       const std::string& diagnostics_path,
                                                                       long descriptor_limit = 0);
    ~ServedHost();
    ServedHost(const ServedHost&) = delete;
    ServedHost& operator=(const ServedHost&) = delete;

    // POST /ipc/<command> with `arguments_json`; an error answer or a failed request is the
    // error text.
    std::expected<TimedCall, std::string> call(const std::string& command, const std::string& arguments_json);

    // The host's peak resident memory so far (VmHWM), in bytes.
    std::size_t peak_memory_bytes() const;

    // "scan-progress" frames the event reader has received.
    std::size_t progress_events() const { return progress_events_; }

    // The step text of the newest "scan-progress" event at 100 % since forget_final_step(),
    // waiting up to `wait` for it: the events come on a connection of their own, and may arrive
    // after the answer of the call that sent them.
    std::optional<std::string> final_step(std::chrono::milliseconds wait);
    void forget_final_step();

    pid_t pid() const { return pid_; }
    int port() const { return port_; }

private:
    ServedHost() = default;
    void read_events();

    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
    std::atomic<std::size_t> progress_events_{0};
    std::mutex final_step_mutex_;
    std::condition_variable final_step_arrived_;
    std::optional<std::string> final_step_;
    std::atomic<bool> listening_{false};
    std::atomic<bool> ending_{false};
    std::thread event_reader_;
    std::thread output_drain_;
    int output_fd_ = -1;
};

}  // namespace vosterly::bench
