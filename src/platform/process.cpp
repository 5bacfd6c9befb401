#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// The places the executable is looked for, in PATH's order (the name itself when it holds a
// "/"), made before the fork: the child may only make system calls.
std::vector<std::string> executable_candidates(const std::string& executable) {
    if (executable.find('/') != std::string::npos) return {executable};
    const char* path = std::getenv("PATH");
    const std::string folders = path && *path ? path : "/bin:/usr/bin";
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        out.push_back((folder.empty() ? std::string(".") : folder) + "/" + executable);
        start = end + 1;
    }
    return out;
}

// Starts a tool that ends with the program: the kernel sends it SIGKILL when the thread that
// started it ends, the program killed included, so no copy or removal runs on after its host
// is gone (one that did would change the disk behind what the next start finds and repairs).
// posix_spawn cannot ask for that, so this is a fork and an exec, with nothing between them
// but system calls. Standard input, output and error are the three descriptors given; the
// rest as SpawnSetup does it. An executable that cannot be run is told by the error, before
// any of it ran, as posix_spawnp tells it.
std::expected<pid_t, int> start_ending_with_us(const std::string& executable, const std::vector<std::string>& arguments,
                                               int in_fd, int out_fd, int err_fd) {
    if (holds_nul(executable)) return std::unexpected(EINVAL);
    for (const std::string& argument : arguments) {
        if (holds_nul(argument)) return std::unexpected(EINVAL);
    }
    const std::vector<std::string> candidates = executable_candidates(executable);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Fd null_in;
    if (in_fd < 0) {
        null_in.adopt(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (null_in.get() < 0) return std::unexpected(errno);
        in_fd = null_in.get();
    }
    // The child writes why its exec failed here; a successful exec closes it unwritten.
    Pipe report;
    if (auto opened = open_pipe(report); !opened) return std::unexpected(opened.error());
    sigset_t all, previous;
    sigfillset(&all);
    // No handler of ours may run in the child before the exec; the exec resets the handlers.
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the program ended before the request took
        ::signal(SIGPIPE, SIG_DFL);  // a host that ignores it must not pass that on
        const int fds[3] = {in_fd, out_fd, err_fd};
        int moved[3];
        // Above the standard three first, so that none of ours that has one of their numbers
        // (a program started with a standard stream closed) is overwritten before it is used.
        const int report_fd = ::fcntl(report.write.get(), F_DUPFD_CLOEXEC, 3);
        for (int i = 0; i < 3; ++i) moved[i] = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
        for (int i = 0; i < 3; ++i) ::dup2(moved[i], i);
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int error = ENOENT;
        for (const std::string& candidate : candidates) {
            ::execve(candidate.c_str(), argv.data(), environ);
            if (errno != ENOENT && errno != ENOTDIR) error = errno;
        }
        (void)!::write(report_fd, &error, sizeof error);
        ::_exit(127);
    }
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) return std::unexpected(fork_error);
    report.write.reset();
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report.read.get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n == sizeof error) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(error);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Writes `input` to the tool's standard input (then closes it) while reading both outputs until
// both are closed, whichever the tool fills or drains first, so a tool that writes much to one
// stream while we wait on another can never stall. A tool that stops reading early only ends
// the writing: the input end is a socket written with MSG_NOSIGNAL, so no SIGPIPE reaches the
// program whatever it does with that signal.
void exchange(Fd& in, std::string_view input, int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in.get(), POLLOUT, 0}};
    std::string* sinks[2] = {&out, &err};
    if (input.empty()) {
        in.reset();
        fds[2].fd = -1;
    }
    int outputs_open = 2;
    char buffer[65536];
    while (outputs_open > 0) {
        int ready = ::poll(fds, 3, -1);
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
                --outputs_open;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            ssize_t n = ::send(fds[2].fd, input.data(), input.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
            if (input.empty() || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                in.reset();  // all written, or the tool stopped reading: it sees the end
                fds[2].fd = -1;
            }
        }
    }
    in.reset();
}

}  // namespace

std::string os_error_text(int error_number) {
    char buffer[256] = {};
    const char* text = strerror_result(::strerror_r(error_number, buffer, sizeof buffer), buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::expected<ProcessOutput, std::string> run_process(const std::string& executable,
                                                      const std::vector<std::string>& arguments) {
    return run_process_with_input(executable, arguments, {});
}

std::expected<ProcessOutput, std::string> run_process_with_input(const std::string& executable,
                                                                 const std::vector<std::string>& arguments,
                                                                 std::string_view input) {
    Pipe out, err;
    if (auto opened = open_pipe(out); !opened) return std::unexpected(os_error_text(opened.error()));
    if (auto opened = open_pipe(err); !opened) return std::unexpected(os_error_text(opened.error()));
    // The input goes through a socket rather than a pipe: writing to a pipe whose reader has
    // gone raises SIGPIPE, a socket written with MSG_NOSIGNAL only fails.
    Fd in_ours, in_theirs;
    if (!input.empty()) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return std::unexpected(os_error_text(errno));
        }
        in_ours.adopt(ends[0]);
        in_theirs.adopt(ends[1]);
        ::shutdown(in_ours.get(), SHUT_RD);
        ::shutdown(in_theirs.get(), SHUT_WR);
    }

    auto pid = start_ending_with_us(executable, arguments, input.empty() ? -1 : in_theirs.get(), out.write.get(),
                                    err.write.get());
    if (!pid) return std::unexpected(os_error_text(pid.error()));

    // Only the child may hold the write ends now, so end of stream means the tool is done
    // with its outputs.
    out.write.reset();
    err.write.reset();
    in_theirs.reset();

    ProcessOutput result;
    exchange(in_ours, input, out.read.get(), err.read.get(), result.out, result.err);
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
