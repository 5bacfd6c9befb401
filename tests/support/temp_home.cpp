/*
 * Makes a fresh temporary folder and points HOME at it while the object lives. On destruction it
 * restores HOME, then removes the folder and everything in it.
 */
#include "support/temp_home.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vosterly::test {

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vosterly-home-XXXXXX").string();
    // mkdtemp needs a writable, NUL-terminated buffer and fills in the XXXXXX there, so the
    // created path is read back from that buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error(std::string("cannot make a temporary home: ") + std::strerror(errno));
    }
    path_ = buffer.data();
    if (const char* home = ::getenv("HOME")) previous_home_ = home;
    ::setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    if (previous_home_) {
        ::setenv("HOME", previous_home_->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vosterly::test
