// The licence import and the duplicate search through vosterly-serve as a whole program: the
// import's progress and its "licenses-updated" reach the event stream, and the answers arrive
// in the host's envelope.
#include <gtest/gtest.h>

#include <csignal>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "support/http_client.hpp"
#include "helpers/child_process.hpp"
#include "helpers/served_program.hpp"
#include "support/name_exchanger.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/temp_home.hpp"
#include "text/json.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;

class ServedLibrary : public ::testing::Test {
protected:
    TempHome home;
    std::unique_ptr<ChildProcess> serve;
    int port = 0;
    std::string token;

    void SetUp() override {
        const std::string plugins = home.path().string() + "/Library/Audio/Plug-Ins";
        make_simple_bundle(plugins + "/VST3/Tape Echo.vst3", "Tape Echo", "com.acme.tape-echo");
        make_simple_bundle(plugins + "/Components/Tape Echo.component", "Tape Echo", "com.acme.tape-echo");
        serve = std::make_unique<ChildProcess>(VOSTERLY_SERVE_PROGRAM, std::vector<std::string>{},
                                               std::vector<std::pair<std::string, std::string>>{{"HOME", home.path().string()}});
        auto line = serve->read_line(60s);
        ASSERT_TRUE(line.has_value()) << serve->error_text();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(*line, m, std::regex(R"(^Vosterly is at http://127\.0\.0\.1:(\d+)/index\.html#token=([0-9a-f]+)$)")))
            << *line;
        port = std::stoi(m[1]);
        token = m[2];
    }

    Json call(const std::string& command, const Json& arguments) {
        HttpClient client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(60));
        auto res = client.post(("/ipc/" + command).c_str(), {{"X-Vosterly-Token", token}}, to_compact_json(arguments),
                               "application/json");
        EXPECT_TRUE(res) << command;
        if (!res) return Json();
        return Json::parse(res->body);
    }
};

// The event stream, read on a thread of its own until the test has what it waits for.
class EventStream {
public:
    EventStream(int port, const std::string& token) {
        thread_ = std::thread([this, port, token] {
            HttpClient client("127.0.0.1", port);
            client.set_read_timeout(std::chrono::seconds(30));
            client.get(("/events?token=" + token).c_str(), [&](const char* data, size_t length) {
                std::lock_guard lock(mutex_);
                text_.append(data, length);
                changed_.notify_all();
                return !stop_;
            });
        });
    }
    ~EventStream() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool wait_for(const std::string& piece) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return text_.find(piece) != std::string::npos; });
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::atomic<bool> stop_{false};
};

TEST_F(ServedLibrary, LicenceImportSendsItsEventsAndDuplicatesAreFound) {
    ASSERT_EQ(call("scan_plugins", Json{{"forceRescan", true}})["ok"]["plugins"].size(), 2u);

    EventStream events(port, token);
    ASSERT_TRUE(events.wait_for(": connected"));
    std::string csv = "Title\nRow,Name,Publisher\n";
    csv += "1,\"Tape Echo\",\"\",,,2022-01-01,Permanent,,,,Here,me,,,,,,L-1\n";
    const Json imported = call("import_ilok_csv", Json{{"csvContent", csv}});
    ASSERT_TRUE(imported.contains("ok")) << imported;
    EXPECT_EQ(imported["ok"]["matched_count"], 1);
    EXPECT_EQ(imported["ok"]["matched_plugins"][0]["license"]["product_id"], "L-1");
    ASSERT_TRUE(events.wait_for("event: licenses-updated\ndata: {\"matched_count\":1}\n\n")) << events.text();
    const std::string stream = events.text();
    for (const char* frame : {"event: license-import-progress\ndata: {\"progress\":10,\"step\":\"Parsing CSV file...\"}\n\n",
                              "event: license-import-progress\ndata: {\"progress\":30,\"step\":\"Matched 1 of 1 licenses\"}\n\n",
                              "event: license-import-progress\ndata: {\"progress\":100,\"step\":\"Import complete!\"}\n\n"}) {
        EXPECT_NE(stream.find(frame), std::string::npos) << frame << stream;
    }

    const Json duplicates = call("find_duplicates", Json::object());
    ASSERT_TRUE(duplicates.contains("ok")) << duplicates;
    EXPECT_EQ(duplicates["ok"]["groups"].size(), 1u);
    EXPECT_EQ(duplicates["ok"]["groups"][0]["confidence"], 1.0);

    const Json refused = call("import_ilok_csv", Json{{"csvContent", "one line"}});
    EXPECT_EQ(to_compact_json(refused), R"({"err":"CSV file is empty or missing headers"})");

    // Ending the program ends the stream, so its reader need not wait for a read timeout.
    serve->signal(SIGTERM);
    serve->wait_exit(10s);
}

// The export is written only through the folder and the file it opened and checked: a link at
// the file's name is refused, and with the export's name (or its folder's) exchanged again and
// again for a link to the database or to a bundle's Info.plist while exports run, neither is
// ever written, whatever each name leads to at each moment.
TEST(ServeExport, TheLibraryAndBundlesAreNeverWrittenThroughANameExchangedUnderTheExport) {
    TempHome home;
    const std::string h = home.path().string();
    const std::string support = h + "/Library/Application Support/Vosterly";
    const std::string database = support + "/vosterly.db";
    const std::string plist = h + "/Library/Audio/Plug-Ins/VST3/Comp.vst3/Contents/Info.plist";
    write_file(plist, "plist");
    write_file(h + "/Exports/plugins.csv", "earlier export");
    write_file(h + "/Documents/mine.csv", "mine");
    make_symlink(database, h + "/Exports/to-database");
    make_symlink(plist, h + "/Exports/to-plist");
    make_symlink(h + "/Documents/mine.csv", h + "/Exports/mine.csv");
    make_symlink(support, h + "/to-support");
    ServedProgram serve(h);
    ASSERT_TRUE(serve.ready()) << serve.why_not();
    (void)serve.ok("get_tags", Json::object());  // the library set up, as a host that was used has it
    const std::string database_before = read_file(database);

    const Json linked = serve.post("save_csv_to_path", {{"content", "Name\n"}, {"path", "~/Exports"}, {"filename", "mine.csv"}});
    EXPECT_EQ(linked, Json({{"err", "Failed to save CSV to " + h + "/Exports/mine.csv: a symbolic link, not a file"}}));
    EXPECT_EQ(read_file(h + "/Documents/mine.csv"), "mine");

    struct Case {
        std::string a, b, filename;
    };
    const Case cases[] = {
        {h + "/Exports/plugins.csv", h + "/Exports/to-database", "plugins.csv"},
        {h + "/Exports/plugins.csv", h + "/Exports/to-plist", "plugins.csv"},
        {h + "/Exports", h + "/to-support", "vosterly.db"},
    };
    for (const Case& c : cases) {
        NameExchanger exchanger(c.a, c.b);
        ASSERT_TRUE(exchanger.started()) << exchanger.why_not();
        for (int i = 0; i < 300; ++i) {
            (void)serve.post("save_csv_to_path", {{"content", "Name,Type\n"}, {"path", "~/Exports"}, {"filename", c.filename}});
        }
        exchanger.stop();
        ASSERT_EQ(read_file(database), database_before) << c.b;
        ASSERT_EQ(read_file(plist), "plist") << c.b;
    }
    EXPECT_TRUE(serve.post("get_tags", Json::object()).contains("ok"));
}

}  // namespace
}  // namespace vosterly::test
