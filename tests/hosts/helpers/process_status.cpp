/*
 * Reads a running program's /proc entries: a number from the status line that begins with the
 * given name and a colon, and the count of entries in its fd directory. Either gives -1 when it
 * cannot be read.
 */
#include "helpers/process_status.hpp"

#include <filesystem>
#include <fstream>

namespace vosterly::test {

long status_value(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // stol skips the tab after the colon and stops at a trailing " kB".
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    return -1;
}

long open_descriptors(pid_t pid) {
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return error ? -1 : count;
}

}  // namespace vosterly::test
