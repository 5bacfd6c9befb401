// The file operations through vosterly-serve as a whole program: a plug-in found by a scan is
// disabled by id, and the administrator prompt is the osascript stand-in the build put beside
// the program (as root it asks no one), whose success opens the session.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "helpers/child_process.hpp"
#include "lib/json.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/temp_home.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ServeFileOperations : public ::testing::Test {
protected:
    TempHome home;
    std::unique_ptr<ChildProcess> serve;
    int port = 0;
    std::string token;

    void SetUp() override {
        serve = std::make_unique<ChildProcess>(VOSTERLY_SERVE_PROGRAM, std::vector<std::string>{},
                                               std::vector<std::pair<std::string, std::string>>{{"HOME", home.path().string()}});
        auto line = serve->read_line(20s);
        ASSERT_TRUE(line.has_value()) << serve->error_text();
        std::smatch m;
        static const std::regex ready(R"(^Vosterly is at http://127\.0\.0\.1:(\d+)/index\.html#token=([0-9a-f]{64})$)");
        ASSERT_TRUE(std::regex_match(*line, m, ready)) << *line;
        port = std::stoi(m[1]);
        token = m[2];
    }

    Json post(const std::string& name, const Json& body) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(30, 0);
        auto answer = client.Post(("/ipc/" + name).c_str(), {{"X-Vosterly-Token", token}}, to_compact_json(body),
                                  "application/json");
        EXPECT_TRUE(answer);
        return answer ? Json::parse(answer->body) : Json();
    }
};

TEST_F(ServeFileOperations, AScannedPluginIsDisabledById) {
    const std::string path = (home.path() / "Library/Audio/Plug-Ins/VST3/Comp.vst3").string();
    make_dirs(path + "/Contents");
    ASSERT_TRUE(post("scan_plugins", {{"forceRescan", true}}).contains("ok"));
    const Json toggled = post("toggle_plugin", {{"pluginId", make_plugin_id(path)}, {"enabled", false}});
    ASSERT_TRUE(toggled.contains("ok")) << toggled;
    EXPECT_EQ(toggled["ok"][0], path + ".disabled");
    EXPECT_TRUE(fs::exists(path + ".disabled"));
    EXPECT_EQ(post("toggle_plugin", {{"pluginId", "nope"}, {"enabled", false}}),
              Json::parse(R"({"err":"Plugin with ID nope not found"})"));
}

TEST_F(ServeFileOperations, TheStandInBesideTheProgramIsThePrompt) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the stand-in would ask through the desktop's prompt";
    EXPECT_EQ(post("get_sudo_session_status", Json::object())["ok"]["active"], false);
    EXPECT_EQ(post("reauthenticate_sudo", Json::object()), Json::parse(R"({"ok":null})"));
    const Json status = post("get_sudo_session_status", Json::object())["ok"];
    EXPECT_EQ(status["active"], true);
    EXPECT_GE(status["remaining_seconds"].get<int>(), 239);
}

}  // namespace
}  // namespace vosterly::test
