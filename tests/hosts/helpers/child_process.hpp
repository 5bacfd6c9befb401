#pragma once
// A program started by a test: its standard output read line by line, its standard error
// collected in the background, ended by the test or when the object goes.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vosterly::test {

class ChildProcess {
public:
    // `environment` entries replace (or add to) this process's environment for the child.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next whole line of standard output, without its line break; nothing when none came
    // in time or the output ended.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

    // The exit status (128 + signal when killed), once the child ended within `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);

    void signal(int signal_number);

    // What the child wrote to standard error so far; once it has ended, all of it (waiting a
    // moment for the pipe to drain).
    std::string error_text();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string out_buffer_;
    std::optional<int> status_;
    // Shared with the reader thread, which is left to end on its own: a grandchild that
    // inherited standard error may hold the pipe open after the child has gone.
    struct ErrorText {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::string text;
    };
    std::shared_ptr<ErrorText> err_ = std::make_shared<ErrorText>();
};

// Whether an executable of that name is on PATH.
bool program_on_path(const std::string& name);

// Runs a program to its end; answers its standard output (empty when it failed to start).
std::string output_of(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& environment = {});

}  // namespace vosterly::test
