#include "platform/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace vosterly {
namespace {

std::mutex& output_mutex() {
    static std::mutex m;
    return m;
}

// write(2) straight to the descriptor: no stdio buffer can hold half a line back, whatever
// the stream is connected to.
void write_line(int fd, std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::lock_guard lock(output_mutex());
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void log_stderr(std::string_view line) { write_line(STDERR_FILENO, line); }
void log_stdout(std::string_view line) { write_line(STDOUT_FILENO, line); }

}  // namespace vosterly
