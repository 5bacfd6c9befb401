#include "platform/tool_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace vosterly {
namespace {

bool is_executable_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string own_program_folder() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    std::string path(buffer.data(), static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string find_tool(const std::string& name) {
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            const auto colon = rest.find(':');
            std::string folder(rest.substr(0, colon));
            // An empty PATH entry means the working folder, which is never where we look.
            if (!folder.empty()) {
                std::string candidate = folder + "/" + name;
                if (is_executable_file(candidate)) return candidate;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (std::string folder = own_program_folder(); !folder.empty()) {
        // Not found anywhere: the path beside the program, so the start fails as "not found"
        // instead of the system searching PATH (and perhaps the working folder) once more.
        return (folder == "/" ? "" : folder) + "/" + name;
    }
    return name;
}

}  // namespace vosterly
