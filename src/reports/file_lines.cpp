#include "reports/file_lines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "platform/process.hpp"
#include "text/utf8.hpp"

namespace vosterly {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string mebibytes(std::size_t bytes) { return fmt::format("{} MiB", bytes / (1024 * 1024)); }

std::string too_large() { return "the file is larger than " + mebibytes(kMaxListFileBytes); }

}  // namespace

std::optional<std::string> not_a_regular_file(unsigned mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return std::string("a folder, not a file");
    if (S_ISFIFO(mode)) return std::string("a named pipe, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return std::string("a device, not a file");
    if (S_ISSOCK(mode)) return std::string("a socket, not a file");
    return std::string("not a regular file");
}

std::expected<FileLines, std::string> FileLines::open(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNulInPathCause));
    const std::string terminated(path);
    // Looked at first so that a device is not even opened (opening some has effects of its
    // own); looked at again once open, in case the entry changed in between.
    struct stat entry {};
    if (::stat(terminated.c_str(), &entry) == 0) {
        if (auto refused = not_a_regular_file(entry.st_mode)) return std::unexpected(*refused);
    }
    // Without O_NONBLOCK, opening a named pipe waits until something writes to it.
    int fd;
    do {
        fd = ::open(terminated.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    FileLines file(fd);
    if (::fstat(fd, &entry) != 0) return std::unexpected(os_error_text(errno));
    if (auto refused = not_a_regular_file(entry.st_mode)) return std::unexpected(*refused);
    if (static_cast<std::size_t>(entry.st_size) > kMaxListFileBytes) return std::unexpected(too_large());
    file.size_when_opened_ = static_cast<std::size_t>(entry.st_size);
    return file;
}

FileLines::FileLines(FileLines&& other) noexcept
    : fd_(other.fd_),
      buffer_(std::move(other.buffer_)),
      start_(other.start_),
      size_when_opened_(other.size_when_opened_),
      read_bytes_(other.read_bytes_),
      lines_taken_(other.lines_taken_),
      at_end_(other.at_end_) {
    other.fd_ = -1;
}

FileLines::~FileLines() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<bool, std::string> FileLines::read_more() {
    if (at_end_) return false;
    // Keep only the unread part, then read more behind it.
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t old_size = buffer_.size();
    // One byte past the limit tells a file that has grown since it was opened.
    const std::size_t wanted = std::min(kChunk, kMaxListFileBytes + 1 - read_bytes_);
    buffer_.resize(old_size + wanted);
    ssize_t n;
    do {
        n = ::read(fd_, buffer_.data() + old_size, wanted);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int error = errno;
        buffer_.resize(old_size);
        return std::unexpected(os_error_text(error));
    }
    buffer_.resize(old_size + static_cast<std::size_t>(n));
    read_bytes_ += static_cast<std::size_t>(n);
    if (read_bytes_ > kMaxListFileBytes) return std::unexpected(too_large());
    if (n == 0) at_end_ = true;
    return n > 0;
}

std::expected<void, std::string> FileLines::read_to_end() {
    // Room for the whole file and the last read behind it, so the buffer is not grown by
    // doubling past twice the file's size.
    buffer_.reserve(buffer_.size() - start_ + size_when_opened_ + kChunk);
    for (;;) {
        auto more = read_more();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
    }
}

std::expected<std::optional<std::string>, std::string> FileLines::next_raw_line() {
    auto too_long = [this] {
        return std::unexpected(fmt::format("line {} is longer than {}", lines_taken_ + 1, mebibytes(kMaxListLineBytes)));
    };
    auto take = [this](std::size_t length, std::size_t next) {
        std::string line = buffer_.substr(start_, length);
        start_ = next;
        ++lines_taken_;
        return std::optional<std::string>(std::move(line));
    };
    std::size_t searched = start_;
    for (;;) {
        const std::size_t end = buffer_.find('\n', searched);
        if (end != std::string::npos) {
            std::size_t length = end - start_;
            if (length > 0 && buffer_[end - 1] == '\r') --length;
            if (length > kMaxListLineBytes) return too_long();
            return take(length, end + 1);
        }
        // Too long already, whatever follows (one carriage return may still be dropped).
        const std::size_t unread = buffer_.size() - start_;
        if (unread > kMaxListLineBytes + 1) return too_long();
        auto more = read_more();
        if (!more) return std::unexpected(more.error());
        searched = start_ + unread;  // read_more may have moved the unread bytes to the front
        if (!*more) {
            if (unread == 0) return std::optional<std::string>();
            if (unread > kMaxListLineBytes) return too_long();
            return take(unread, buffer_.size());
        }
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
