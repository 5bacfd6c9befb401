/*
 * Makes a private temporary folder with mkdtemp and puts it first on the process-wide PATH,
 * remembering whether PATH was set and to what. add writes scripts into that folder with a /bin/sh
 * line and makes them executable. The destructor puts PATH back, or unsets it if it was unset, and
 * removes the folder.
 */
#include "support/fake_tools.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vosterly::test {

FakeTools::FakeTools() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vosterly-tools-XXXXXX").string();
    // mkdtemp changes its argument in place, replacing the XXXXXX, so it needs a writable buffer
    // that ends in NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error(std::string("cannot make a fake tool folder: ") + std::strerror(errno));
    }
    folder_ = buffer.data();
    std::string path = folder_.string();
    // When PATH is unset, the new PATH is the folder alone, and the destructor unsets it again.
    if (const char* old = ::getenv("PATH")) {
        previous_path_ = old;
        path += ":" + *previous_path_;
    }
    ::setenv("PATH", path.c_str(), 1);
}

FakeTools::~FakeTools() {
    if (previous_path_) {
        ::setenv("PATH", previous_path_->c_str(), 1);
    } else {
        ::unsetenv("PATH");
    }
    // Errors are ignored, so a folder that cannot be removed never makes the destructor throw.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path FakeTools::add(const std::string& name, const std::string& script_body) {
    std::filesystem::path file = folder_ / name;
    {
        // The inner scope closes the file before its permissions change and before anything can
        // run it.
        std::ofstream out(file, std::ios::trunc);
        out << "#!/bin/sh\n" << script_body << "\n";
        if (!out) throw std::runtime_error("cannot write fake tool " + file.string());
    }
    // This is mode 0755.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    return file;
}

}  // namespace vosterly::test
