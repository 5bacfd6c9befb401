// The Linux stand-in for macOS's `osascript`, as far as Vosterly uses it: exactly
//   osascript -e 'do shell script "TEXT" with administrator privileges'
// runs TEXT with /bin/sh -c as the administrator. Administrator rights come from the
// desktop's own prompt (pkexec, which asks through the polkit agent); when the stand-in
// already runs as root there is no prompt at all. A dismissed prompt answers as the real
// tool does: "User canceled. (-128)" on standard error and status 1. Otherwise the status
// and both outputs are those of the shell text (or of pkexec, when it could not authorise).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/do_shell_script.hpp"

extern char** environ;

namespace {

// pkexec's own statuses: 126 when the user dismissed the prompt, 127 when authorisation failed.
constexpr int kPromptDismissed = 126;

// Run under pkexec, the shell text's own statuses 126 and 127 ("cannot execute", "not
// found") would read as pkexec's; they become 1, which means the same to the caller (a
// failure, told by its standard error).
constexpr const char* kStatusGuard =
    "/bin/sh -c \"$1\"; status=$?; case $status in 126|127) exit 1;; esac; exit $status";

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "-e") != 0) {
        return fail("usage: osascript -e 'do shell script \"...\" with administrator privileges'");
    }
    auto text = vosterly::parse_do_shell_script(argv[2]);
    if (!text) return fail("cannot run this script: " + text.error());

    if (::geteuid() == 0) {
        char* const shell[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), text->data(), nullptr};
        ::execv("/bin/sh", shell);
        return fail(std::string("cannot start /bin/sh: ") + std::strerror(errno));
    }

    char* const prompt[] = {const_cast<char*>("pkexec"), const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                            const_cast<char*>(kStatusGuard), const_cast<char*>("sh"), text->data(), nullptr};
    pid_t pid = -1;
    if (int rc = ::posix_spawnp(&pid, "pkexec", nullptr, nullptr, prompt, environ); rc != 0) {
        return fail(std::string("cannot show the administrator prompt: pkexec: ") + std::strerror(rc));
    }
    const int status = wait_status(pid);
    if (status == kPromptDismissed) {
        std::fputs("User canceled. (-128)\n", stderr);
        return 1;
    }
    return status;
}
