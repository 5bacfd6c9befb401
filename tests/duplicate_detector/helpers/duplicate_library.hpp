#pragma once
// The fixture of the duplicate removal tests: a fresh HOME with its database, plug-in folders
// configured as the scan folders, bundles made in them, their rows stored as a scan stores
// them, and page calls through the dispatcher with their diagnostic lines kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/folder_names.hpp"
#include "support/page_call_runner.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly::test {

class DuplicateLibrary : public ::testing::Test {
protected:
    TempHome home;
    std::string diagnostics;  // standard error of the last call()

    void SetUp() override;

    std::string at_home(const std::string& relative) const { return home.path().string() + "/" + relative; }
    std::string bin() const { return at_home("Documents/vosterly.bin"); }

    // Makes the scan folders setting these folders, in this order.
    void configure(const std::vector<std::string>& folders);
    // A bundle with this name and identifier at `path`; answers the path.
    std::string bundle(const std::string& path, const std::string& name, const std::string& identifier);
    // Scans the configured folders and stores every plug-in found, as a full scan would.
    void store_scanned();
    // Puts a list the test can recognise in the scan cache.
    void fill_cache_with_marker();
    // Whether the cache still holds that list (reading it fills it from a scan otherwise).
    bool cache_holds_marker();

    CallOutcome call(const std::string& name, Json args);

    // The id a plug-in at `path` has, and its row's deleted_at ("NULL" while listed).
    static std::string id_of(const std::string& path);
    std::string deleted_at(const std::string& path) const;

private:
    std::unique_ptr<RecordingAppHandle> app_;
};

}  // namespace vosterly::test
