#include "reports/file_lines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "database/home_folder.hpp"
#include "platform/process.hpp"

namespace vosterly {

std::expected<FileLines, std::string> FileLines::open(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNulInPathCause));
    const std::string terminated(path);
    int fd;
    do {
        fd = ::open(terminated.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    return FileLines(fd);
}

FileLines::FileLines(FileLines&& other) noexcept
    : fd_(other.fd_), buffer_(std::move(other.buffer_)), start_(other.start_), at_end_(other.at_end_) {
    other.fd_ = -1;
}

FileLines::~FileLines() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<std::string>, std::string> FileLines::next_raw_line() {
    constexpr std::size_t kChunk = 64 * 1024;
    std::size_t searched = start_;
    for (;;) {
        const std::size_t end = buffer_.find('\n', searched);
        if (end != std::string::npos) {
            std::size_t length = end - start_;
            if (length > 0 && buffer_[end - 1] == '\r') --length;
            std::string line = buffer_.substr(start_, length);
            start_ = end + 1;
            return std::optional<std::string>(std::move(line));
        }
        if (at_end_) {
            if (start_ >= buffer_.size()) return std::optional<std::string>();
            std::string line = buffer_.substr(start_);
            start_ = buffer_.size();
            return std::optional<std::string>(std::move(line));
        }
        // Keep only the unread part, then read more behind it.
        buffer_.erase(0, start_);
        start_ = 0;
        searched = buffer_.size();
        const std::size_t old_size = buffer_.size();
        buffer_.resize(old_size + kChunk);
        ssize_t n;
        do {
            n = ::read(fd_, buffer_.data() + old_size, kChunk);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int error = errno;
            buffer_.resize(old_size);
            return std::unexpected(os_error_text(error));
        }
        buffer_.resize(old_size + static_cast<std::size_t>(n));
        if (n == 0) at_end_ = true;
    }
}

std::expected<std::optional<std::string>, std::string> FileLines::next_line() {
    auto line = next_raw_line();
    if (line && *line && !is_valid_utf8(**line)) {
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    }
    return line;
}

}  // namespace vosterly
