/*
 * Makes hidden entries under random names and records each made entry's device and inode.
 * make_fresh holds the shared retry loop: each maker answers 0 or an errno, only EEXIST moves on
 * to a new name, and 64 taken names in a row give EEXIST.
 */
#include "platform/fresh_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace vosterly {
namespace {

constexpr int kTries = 64;

std::string random_letters() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    // sizeof counts the closing NUL, so the range 0 to sizeof minus 2 picks among exactly the 62
    // letters and digits. The generator is per thread, so threads never share its state.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kLetters) - 2);
    std::string out(6, 'x');
    for (char& c : out) c = kLetters[pick(random)];
    return out;
}

std::string candidate(const std::string& folder, const std::string& prefix) {
    // Folder "/x" and prefix "move" give "/x/.move-" followed by six letters; a folder already
    // ending in "/" gets no second slash.
    return (folder.ends_with('/') ? folder : folder + "/") + "." + prefix + "-" + random_letters();
}

// Makes an entry with `make` (answering 0 or errno) at fresh names until one is free.
template <typename Make>
std::expected<FreshEntry, int> make_fresh(const std::string& folder, const std::string& prefix, Make make) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        std::string path = candidate(folder, prefix);
        const int error = make(path);
        if (error == EEXIST) continue;
        if (error != 0) return std::unexpected(error);
        struct stat st;
        // lstat reads the entry itself, so a made link's identity is the link's own, not its
        // target's.
        if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
        return FreshEntry{std::move(path), EntryIdentity{st.st_dev, st.st_ino}};
    }
    return std::unexpected(EEXIST);
}

}  // namespace

std::expected<FreshEntry, int> make_fresh_folder(const std::string& folder, const std::string& prefix) {
    return make_fresh(folder, prefix, [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno; });
}

std::expected<FreshEntry, int> make_fresh_file(const std::string& folder, const std::string& prefix) {
    return make_fresh(folder, prefix, [](const std::string& path) {
        // O_EXCL fails with EEXIST on anything at the name, a dangling link included, so nothing
        // is ever opened in its place.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return errno;
        ::close(fd);
        return 0;
    });
}

std::expected<FreshEntry, int> make_fresh_link(const std::string& folder, const std::string& prefix,
                                               const std::string& target) {
    return make_fresh(folder, prefix,
                      [&](const std::string& path) { return ::symlink(target.c_str(), path.c_str()) == 0 ? 0 : errno; });
}

std::string unused_name(const std::string& folder, const std::string& prefix) {
    std::string path;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        path = candidate(folder, prefix);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) break;
    }
    return path;
}

}  // namespace vosterly
