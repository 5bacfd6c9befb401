#include "database/library_files.hpp"

#include <sys/stat.h>

#include "database/connection.hpp"
#include "platform/folder_identity.hpp"
#include "platform/opened_path.hpp"
#include "platform/real_path.hpp"

namespace vosterly {
namespace {

constexpr const char* kDatabaseFileSuffixes[] = {"", "-journal", "-wal", "-shm"};

bool same_file(const struct stat& a, const std::string& path) {
    struct stat b;
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string refusal_text(const std::string& support) { return "it is a file of the Vosterly library in " + support; }

}  // namespace

std::optional<std::string> library_file_refusal(const std::string& path) {
    const std::string support = real_path(support_folder());
    const std::string database = database_path();
    const std::string refusal = refusal_text(support);
    const std::string target = real_target_path(path);
    if (path_within(target, support)) return refusal;
    // The database may itself be a link to elsewhere; SQLite keeps its journals beside the file
    // it opened through the link.
    const std::string real_database = real_target_path(database);
    for (const char* suffix : kDatabaseFileSuffixes) {
        if (target == real_database + suffix) return refusal;
    }
    // Another name for one of them (a hard link): writing there would replace it just the same.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        for (const char* suffix : kDatabaseFileSuffixes) {
            if (same_file(st, database + suffix) || same_file(st, real_database + suffix)) return refusal;
        }
    }
    return std::nullopt;
}

std::optional<std::string> opened_folder_library_refusal(int folder) {
    const std::string support = support_folder();
    if (auto where = opened_path(folder); where && lies_within(*where, support)) return refusal_text(real_path(support));
    return std::nullopt;
}

std::optional<std::string> opened_file_library_refusal(int file) {
    struct stat opened;
    if (::fstat(file, &opened) != 0) return std::nullopt;
    const std::string refusal = refusal_text(real_path(support_folder()));
    // The file this host locked as its library, whatever its name now is.
    if (auto locked = locked_library_file(); locked && locked->st_dev == opened.st_dev && locked->st_ino == opened.st_ino)
        return refusal;
    const std::string database = database_path();
    const std::string real_database = real_target_path(database);
    for (const char* suffix : kDatabaseFileSuffixes) {
        if (same_file(opened, database + suffix) || same_file(opened, real_database + suffix)) return refusal;
    }
    return std::nullopt;
}

}  // namespace vosterly
