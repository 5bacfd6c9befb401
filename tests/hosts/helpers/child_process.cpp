/*
 * Starts a program for a test with posix_spawnp, its standard output and error sent to two pipes
 * and its standard input read from /dev/null. Standard output is read on the caller's thread:
 * read_line keeps any part of a line in out_buffer_ until its break arrives. Standard error is
 * drained by a detached thread into an ErrorText shared with the object. wait_exit records status_
 * once, and the destructor, signal and error_text all check it, so a child that has been reaped is
 * never signalled. output_of combines these steps to run a program to its end.
 */
#include "helpers/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

// Declared here so merged_environment can walk this process's own environment.
extern char** environ;

namespace vosterly::test {
namespace {

// Copies each entry whose key no override names, then appends every override. For example, with
// PATH=/bin in the environment and the override {"PATH","/x"}, the old entry is dropped and
// "PATH=/x" is added at the end. An entry without '=' takes its whole text as its key.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        const std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : overrides) replaced = replaced || k == key;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [k, v] : overrides) out.push_back(k + "=" + v);
    return out;
}

// A normal exit gives its code, and a killing signal gives 128 plus its number, so SIGKILL (9)
// gives 137. Any other status, such as a stop, gives -1.
int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& environment) {
    // Both pipes are close-on-exec so their ends don't leak into the child; the dup2 actions below
    // give the child plain copies on descriptors 1 and 2. On an early return pid_ stays -1, so
    // started() is false.
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
    // The first pipe is closed so a failure here leaks nothing.
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Nothing else of the test's: the test runner leaves descriptors of its own open, and what
    // the program holds should be only what it opened itself.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The char pointers point into argv_text and env_text, so those vectors must outlive the spawn
    // call.
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = merged_environment(environment);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawnp looks the program up on PATH. On failure pid_ stays -1, but the read ends are
    // still kept, so reads see the output end at once.
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must be closed, or neither read_line nor the error thread would ever
    // see end of output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    const int err_fd = err_pipe[0];
    // The thread holds its own shared_ptr, so the ErrorText outlives this object while a
    // grandchild still keeps the pipe open.
    std::thread([err = err_, err_fd] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(err_fd, buffer, sizeof buffer)) > 0) {
            std::lock_guard lock(err->mutex);
            err->text.append(buffer, static_cast<std::size_t>(n));
        }
        close(err_fd);
        std::lock_guard lock(err->mutex);
        err->done = true;
        err->ended.notify_all();
    }).detach();
}

// Only a started child that has not been reaped is killed, then reaped within ten seconds.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        wait_exit(std::chrono::seconds(10));
    }
    if (out_fd_ >= 0) close(out_fd_);
}

// A whole line already in the buffer is returned before anything is read. For "a\nb", the call
// returns "a" and keeps "b".
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (auto end = out_buffer_.find('\n'); end != std::string::npos) {
            std::string line = out_buffer_.substr(0, end);
            out_buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_fd_ < 0) return std::nullopt;
        pollfd p{out_fd_, POLLIN, 0};
        // A timeout or failed poll loops back, where the remaining time is worked out again and
        // ends the call once it runs out.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(out_fd_, buffer, sizeof buffer);
        if (n <= 0) {
            // The output ended: a last line without its line break still counts.
            if (out_buffer_.empty()) return std::nullopt;
            return std::exchange(out_buffer_, std::string());
        }
        out_buffer_.append(buffer, static_cast<std::size_t>(n));
    }
}

// The do-while checks at least once even with a zero timeout, then polls with WNOHANG every 20 ms.
std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        int wait_status = 0;
        if (waitpid(pid_, &wait_status, WNOHANG) == pid_) {
            status_ = status_of(wait_status);
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

void ChildProcess::signal(int signal_number) {
    if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

// Before an exit has been seen through wait_exit, this returns only what has arrived so far,
// without waiting.
std::string ChildProcess::error_text() {
    std::unique_lock lock(err_->mutex);
    // Once the child has ended its error output ends too, unless a child of its own still holds
    // it: the reader is waited for, generously for a busy machine, but not for ever.
    if (status_) err_->ended.wait_for(lock, std::chrono::seconds(30), [&] { return err_->done; });
    return err_->text;
}

// Each element of PATH is split at ':' and the name is joined to it. Since start may equal the
// size, a trailing empty element is tried too: "/usr/bin:" checks /usr/bin/name and then name
// itself.
bool program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all(path);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Reads lines until the output ends or none arrives for 30 seconds. Each line gets its break back,
// so a last line without one gains it.
std::string output_of(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    ChildProcess child(program, arguments, environment);
    std::string out;
    while (auto line = child.read_line(std::chrono::seconds(30))) out += *line + "\n";
    child.wait_exit(std::chrono::seconds(30));
    return out;
}

}  // namespace vosterly::test
