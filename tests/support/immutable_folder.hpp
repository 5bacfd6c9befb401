#pragma once
// A folder that not even root may rename or change (the file system's immutable flag), for as
// long as the object lives: a move that fails part-way, made on purpose. Not ready where the
// file system has no such flag; the test then skips.
//
//   ImmutableFolder stuck(path);
//   if (!stuck.ready()) GTEST_SKIP() << "the file system here has no immutable flag";
#include <string>

namespace vosterly::test {

class ImmutableFolder {
public:
    explicit ImmutableFolder(const std::string& path);
    ~ImmutableFolder();
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

    bool ready() const { return ready_; }

private:
    int fd_;
    int flags_ = 0;
    bool ready_ = false;
};

}  // namespace vosterly::test
