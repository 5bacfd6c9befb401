#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace vosterly {
namespace {

// strerror_r comes in a GNU form (returns the text) and a POSIX form (fills the buffer).
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerror_result(int rc, const char* buffer) { return rc == 0 ? buffer : "Unknown error"; }

// Closes a descriptor once, on every path out.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

// Close-on-exec, so a child started by another thread at the same moment inherits neither
// end and cannot hold our pipe open past the tool's own exit.
std::expected<void, int> open_pipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    pipe.read.adopt(fds[0]);
    pipe.write.adopt(fds[1]);
    return {};
}

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The spawn attributes and file actions a tool starts with: standard input from /dev/null
// (no tool we run reads it, and none may block on the program's own), no other descriptor of
// ours beyond the standard three, default signal handling (a host that ignores SIGPIPE must
// not pass that on) and no blocked signals.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void redirect(int fd_in_child, int fd_in_parent) {
        ::posix_spawn_file_actions_adddup2(&actions_, fd_in_parent, fd_in_child);
    }

    // Starts the tool found through PATH. The spawn reports a tool that cannot be executed
    // (missing, not executable) through its return value, before any child code runs, so
    // that is never confused with a tool that ran and exited with 127.
    //
    // A text holding a NUL byte cannot be passed on whole: the tool would see only what comes
    // before it, so a path "/a\0/b" would make it act on "/a". Such a start is refused as the
    // system refuses a name it cannot take.
    std::expected<pid_t, int> start(const std::string& executable, const std::vector<std::string>& arguments) {
        if (holds_nul(executable)) return std::unexpected(EINVAL);
        for (const std::string& argument : arguments) {
            if (holds_nul(argument)) return std::unexpected(EINVAL);
        }
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 2);
        argv.push_back(const_cast<char*>(executable.c_str()));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // Last, after the redirections: the tool holds its three standard streams and nothing
        // else of ours, whatever a library opened without close-on-exec (the page's sockets,
        // the window's own connections). An administrator tool runs as root with what it holds.
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        pid_t pid = -1;
        int rc = ::posix_spawnp(&pid, executable.c_str(), &actions_, &attributes_, argv.data(), environ);
        if (rc != 0) return std::unexpected(rc);
        return pid;
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reads both outputs until both are closed, whichever the tool fills first, so a tool that
// writes much to one stream while we wait on the other can never stall.
void read_both(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // end of stream (or a broken one): stop polling it
                --open_count;
            }
        }
    }
}

}  // namespace

std::string os_error_text(int error_number) {
    char buffer[256] = {};
    const char* text = strerror_result(::strerror_r(error_number, buffer, sizeof buffer), buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::expected<ProcessOutput, std::string> run_process(const std::string& executable,
                                                      const std::vector<std::string>& arguments) {
    Pipe out, err;
    if (auto opened = open_pipe(out); !opened) return std::unexpected(os_error_text(opened.error()));
    if (auto opened = open_pipe(err); !opened) return std::unexpected(os_error_text(opened.error()));

    SpawnSetup setup;
    setup.redirect(STDOUT_FILENO, out.write.get());
    setup.redirect(STDERR_FILENO, err.write.get());
    auto pid = setup.start(executable, arguments);
    if (!pid) return std::unexpected(os_error_text(pid.error()));

    // Only the child may hold the write ends now, so end of stream means the tool is done
    // with its outputs.
    out.write.reset();
    err.write.reset();

    ProcessOutput result;
    read_both(out.read.get(), err.read.get(), result.out, result.err);
    result.exit_status = wait_for(*pid);
    return result;
}

std::expected<void, std::string> spawn_detached(const std::string& executable,
                                                const std::vector<std::string>& arguments) {
    SpawnSetup setup;
    auto pid = setup.start(executable, arguments);
    if (!pid) return std::unexpected(os_error_text(pid.error()));
    // A thread of its own waits for the tool, so its exit status is collected whenever it
    // comes and it never lingers as a zombie.
    std::thread([child = *pid] { wait_for(child); }).detach();
    return {};
}

}  // namespace vosterly
