/*
 * Answers an entry's device and inode. After lstat reports ENOENT, a link-following stat of the
 * parent folder tells a missing entry apart from a missing or unsearchable folder.
 */
#include "platform/entry_identity.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "text/path_text.hpp"

namespace vosterly {

std::expected<std::optional<EntryIdentity>, int> identity_at(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return EntryIdentity{st.st_dev, st.st_ino};
    if (errno != ENOENT) return std::unexpected(errno);
    const std::string folder(parent_path(path).value_or("."));
    struct stat in;
    if (::stat(folder.empty() ? "." : folder.c_str(), &in) != 0) return std::unexpected(errno);
    if (!S_ISDIR(in.st_mode)) return std::unexpected(ENOTDIR);
    return std::nullopt;
}

}  // namespace vosterly
