// The Linux stand-in for macOS's `osascript`, as far as Vosterly uses it: the one sentence
//   do shell script "TEXT" with administrator privileges
// read from standard input when no argument is given (as the real tool reads a script given
// no file), or given as `osascript -e SENTENCE`, runs TEXT with /bin/sh as the administrator.
// TEXT reaches the shell on its standard input too, so a batch of any length runs: an
// argument may hold at most 128 KiB. Administrator rights come from the desktop's own prompt
// (pkexec, which asks through the polkit agent); when the stand-in already runs as root there
// is no prompt at all. A dismissed prompt answers as the real tool does: "User canceled.
// (-128)" on standard error and status 1. Otherwise the status and both outputs are those of
// the shell text (or of pkexec, when it could not authorise).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/do_shell_script.hpp"

extern char** environ;

namespace {

// pkexec's own statuses: 126 when the user dismissed the prompt, 127 when authorisation failed.
constexpr int kPromptDismissed = 126;

// The shell the text runs in reads the text from its standard input, then gives the commands
// /dev/null there (none of them reads it, and none may take the rest of the text) and runs the
// text in a subshell of its own, as `sh -c` would. Run under pkexec, the text's own statuses
// 126 and 127 ("cannot execute", "not found") would read as pkexec's; they become 1, which
// means the same to the caller (a failure, told by its standard error).
constexpr const char* kShellText =
    "text=$(cat) || exit 1; exec </dev/null; (eval \"$text\"); status=$?; "
    "case $status in 126|127) exit 1;; esac; exit $status";

int fail(const std::string& why) {
    std::fprintf(stderr, "osascript: %s\n", why.c_str());
    return 1;
}

int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 1;
}

// Starts the shell (under pkexec unless already root) with `text` on its standard input, and
// answers its status.
int run_shell(const std::string& text, bool as_root) {
    int input[2];
    if (::pipe(input) != 0) return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, input[0]);
    ::posix_spawn_file_actions_addclose(&actions, input[1]);
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // ignored here only while the text is written
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    char* const direct[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(kShellText), nullptr};
    char* const prompted[] = {const_cast<char*>("pkexec"), const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                              const_cast<char*>(kShellText), nullptr};
    pid_t pid = -1;
    const int rc = as_root ? ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, direct, environ)
                           : ::posix_spawnp(&pid, "pkexec", &actions, &attributes, prompted, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    if (rc != 0) {
        ::close(input[1]);
        if (as_root) return fail(std::string("cannot start /bin/sh: ") + std::strerror(rc));
        return fail(std::string("cannot show the administrator prompt: pkexec: ") + std::strerror(rc));
    }
    // A shell that ends without reading it all (a dismissed prompt) only stops the writing.
    ::signal(SIGPIPE, SIG_IGN);
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(input[1], rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(input[1]);
    return wait_status(pid);
}

}  // namespace

int main(int argc, char** argv) {
    std::string script;
    if (argc == 1) {
        script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else if (argc == 3 && std::strcmp(argv[1], "-e") == 0) {
        script = argv[2];
    } else {
        return fail("usage: osascript < SCRIPT, or osascript -e 'do shell script \"...\" with administrator privileges'");
    }
    // A script read from a file or a pipe may end with a line break.
    while (argc == 1 && !script.empty() && script.back() == '\n') script.pop_back();
    auto text = vosterly::parse_do_shell_script(script);
    if (!text) return fail("cannot run this script: " + text.error());

    const bool as_root = ::geteuid() == 0;
    const int status = run_shell(*text, as_root);
    if (!as_root && status == kPromptDismissed) {
        std::fputs("User canceled. (-128)\n", stderr);
        return 1;
    }
    return status;
}
