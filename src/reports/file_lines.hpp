#pragma once
// Reading a text file a line at a time, as the plug-in list import and its header check do:
// a line ends at a line feed, which is dropped with one carriage return before it; the last
// line needs no line feed. Failures carry the system's cause ("... (os error N)").
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vosterly {

// The cause given for a path with a NUL byte in it, which no file can have: such a path is
// refused whole instead of being cut short at the NUL.
inline constexpr const char* kNulInPathCause = "file name contained an unexpected NUL byte";

class FileLines {
public:
    // Opens the file for reading; the error is the cause.
    static std::expected<FileLines, std::string> open(std::string_view path);

    FileLines(FileLines&& other) noexcept;
    FileLines& operator=(FileLines&&) = delete;
    FileLines(const FileLines&) = delete;
    ~FileLines();

    // The next line's bytes; nothing at the end of the file; the cause when reading fails.
    std::expected<std::optional<std::string>, std::string> next_raw_line();

    // The next line as text: as next_raw_line, but a line that is not UTF-8 is the failure
    // "stream did not contain valid UTF-8" (the line is consumed all the same).
    std::expected<std::optional<std::string>, std::string> next_line();

private:
    explicit FileLines(int fd) : fd_(fd) {}

    int fd_ = -1;
    std::string buffer_;
    std::size_t start_ = 0;  // unread bytes of buffer_ begin here
    bool at_end_ = false;
};

}  // namespace vosterly
