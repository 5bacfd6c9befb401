#pragma once
// A fresh, empty home folder for one test: made on construction, HOME points at it while the
// object lives, and on destruction HOME is put back as it was and the folder is removed.
//
//   TempHome home;
//   auto db = home.path() / "Library/Application Support/Vosterly/vosterly.db";
#include <filesystem>
#include <optional>
#include <string>

namespace vosterly::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> previous_home_;
};

}  // namespace vosterly::test
