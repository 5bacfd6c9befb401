#pragma once
// Reading a text file the page names a line at a time, as the plug-in list import and its
// header check do: a line ends at a line feed, which is dropped with one carriage return before
// it; the last line needs no line feed. Failures carry the system's cause ("... (os error N)").
//
// The page can name any path, so only a regular file of a bounded size is read: a named pipe
// would block the reader for good (and with it every call that waits its turn), a device like
// /dev/zero never ends, and a line without end would have to be held whole.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vosterly {

// The cause given for a path with a NUL byte in it, which no file can have: such a path is
// refused whole instead of being cut short at the NUL.
inline constexpr const char* kNulInPathCause = "file name contained an unexpected NUL byte";

// The export of 20,000 plug-ins is some 3 MB and a line of it a few hundred bytes; files and
// lines far past that are no list the page wrote.
inline constexpr std::size_t kMaxListFileBytes = 32 * 1024 * 1024;
inline constexpr std::size_t kMaxListLineBytes = 4 * 1024 * 1024;

// Why an entry of this mode cannot be read or written as a file ("a named pipe, not a file");
// nothing for a regular file.
std::optional<std::string> not_a_regular_file(unsigned mode);

class FileLines {
public:
    // Opens the file for reading: a regular file of at most kMaxListFileBytes, opened without
    // waiting for anything (a named pipe, a device or a folder is refused at once, before it
    // is read). The error is the cause.
    static std::expected<FileLines, std::string> open(std::string_view path);

    FileLines(FileLines&& other) noexcept;
    FileLines& operator=(FileLines&&) = delete;
    FileLines(const FileLines&) = delete;
    ~FileLines();

    // Reads what is left of the file into memory, so that the lines can then be taken without
    // waiting on the disk; the cause when reading fails or the file has grown too large.
    std::expected<void, std::string> read_to_end();

    // The next line's bytes; nothing at the end of the file; the cause when reading fails, the
    // file grows past kMaxListFileBytes or the line is longer than kMaxListLineBytes.
    std::expected<std::optional<std::string>, std::string> next_raw_line();

    // The next line as text: as next_raw_line, but a line that is not UTF-8 is the failure
    // "stream did not contain valid UTF-8" (the line is consumed all the same).
    std::expected<std::optional<std::string>, std::string> next_line();

private:
    explicit FileLines(int fd) : fd_(fd) {}

    // Reads one more piece behind the buffered bytes; false once the file has ended.
    std::expected<bool, std::string> read_more();

    int fd_ = -1;
    std::string buffer_;
    std::size_t start_ = 0;  // unread bytes of buffer_ begin here
    std::size_t size_when_opened_ = 0;
    std::size_t read_bytes_ = 0;
    std::size_t lines_taken_ = 0;
    bool at_end_ = false;
};

}  // namespace vosterly
