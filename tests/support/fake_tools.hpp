#pragma once
// Fake command-line tools for tests: a temporary folder put first on PATH, in which a test
// writes small shell scripts under the names of the real tools (lipo, osascript, open, ...).
// Child processes find the fake first. On destruction PATH is put back and the folder removed.
//
//   FakeTools tools;
//   tools.add("lipo", "echo x86_64 arm64");          // body of a /bin/sh script; "$@" are its arguments
#include <filesystem>
#include <optional>
#include <string>

namespace vosterly::test {

class FakeTools {
public:
    FakeTools();
    ~FakeTools();
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;

    // Writes an executable script `name` running `script_body` under /bin/sh; returns its path.
    std::filesystem::path add(const std::string& name, const std::string& script_body);

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::optional<std::string> previous_path_;
};

}  // namespace vosterly::test
