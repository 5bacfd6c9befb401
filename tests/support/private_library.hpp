#pragma once
// A private /Library for one test: the test's thread (and every process it starts) gets a
// mount namespace of its own with an empty tmpfs on /Library, so the system-folder branches
// run against real files without touching the machine's own /Library. It needs root (CI runs
// as root); elsewhere it is not ready and says why, and the test skips with that reason.
//
// These machines have no /Library, and making the mount point is not namespaced: the helper
// makes it when it is missing and removes it again afterwards (only if it made it and it is
// empty). An exclusive lock file serialises every private /Library on the machine, also
// across test runs of several work trees; within one run the tests that use it also take the
// ctest resource lock "system_library", so they never wait on each other.
//
//   PrivateLibrary library;
//   if (!library.ready()) GTEST_SKIP() << library.why_not();
#include <string>

namespace vosterly::test {

class PrivateLibrary {
public:
    PrivateLibrary();
    ~PrivateLibrary();
    PrivateLibrary(const PrivateLibrary&) = delete;
    PrivateLibrary& operator=(const PrivateLibrary&) = delete;

    bool ready() const { return ready_; }
    const std::string& why_not() const { return why_not_; }
    bool made_mount_point() const { return made_mount_point_; }

    // The lock file every private /Library holds while it lives.
    static const char* lock_file();

private:
    bool ready_ = false;
    bool made_mount_point_ = false;
    bool mounted_ = false;
    int lock_fd_ = -1;
    std::string why_not_;
};

}  // namespace vosterly::test
