#pragma once
// The fixture of the file operations' tests: a fresh HOME with its database set up, UTC as the
// local time, page calls through the dispatcher with their diagnostic lines captured, and
// plug-in rows stored the way a scan stores them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "records/records.hpp"
#include "support/folder_names.hpp"
#include "support/page_call_runner.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly::test {

class FileOpsTest : public ::testing::Test {
protected:
    TempHome home;
    ScopedEnv tz{"TZ", "UTC"};
    std::string diagnostics;  // standard error of the last call()

    void SetUp() override;

    // `relative` under HOME.
    std::string at_home(const std::string& relative) const { return home.path().string() + "/" + relative; }

    // A page call through the dispatcher, its standard error kept in `diagnostics`.
    CallOutcome call(const std::string& name, Json args = Json::object());

    // Stores a row for a plug-in at `path` (its id made from the path, as a scan would) and
    // answers the id.
    std::string store_plugin(const std::string& path, const std::string& name,
                             PluginFormat format = PluginFormat::VST3);

    // The stored row's path, enabled flag and deleted_at ("NULL" when not set), as one text:
    // "PATH|1|NULL".
    std::string row_state(const std::string& id) const;

private:
    std::unique_ptr<RecordingAppHandle> app_;
};

// The first path of a shell text, quoted as shell_quote quotes it, that names one of a move's
// hidden entries of `prefix` ("vosterly-copy", "vosterly-aside"); empty when there is none.
std::string hidden_entry_in(const std::string& command, const std::string& prefix);

}  // namespace vosterly::test
