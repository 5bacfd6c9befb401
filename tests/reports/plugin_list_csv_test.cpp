// The plug-in list file: saving the page's text, checking a header, and the import's
// re-application of tags and licence data, round trip included; with the files it refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "database/connection.hpp"
#include "database/plugin_enums.hpp"
#include "database/plugin_rows.hpp"
#include "database/sqlite_statement.hpp"
#include "database/tags.hpp"
#include "peak_memory.hpp"
#include "reports/file_lines.hpp"
#include "reports/plugin_list_csv.hpp"
#include "stored_plugins.hpp"
#include "support/eventually.hpp"
#include "support/folder_names.hpp"
#include "support/name_exchanger.hpp"
#include "support/open_library_quietly.hpp"
#include "support/page_call_runner.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr const char* kHeader = "Name,Type,Publisher,Version,Authentication,License Key,Tags";

std::string csv_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The cells the page writes bare are quoted like the others when they would not read back.
std::string bare(const std::string& text) {
    return text.find_first_of(",\"\r\n") == std::string::npos ? text : csv_quoted(text);
}

// The export text as the page builds it from its plug-in records.
std::string export_text(const std::vector<Plugin>& plugins) {
    std::string text = kHeader;
    for (const Plugin& p : plugins) {
        std::string authentication, key;
        if (p.license_info) {
            authentication = "iLok";
        } else if (p.manual_license) {
            if (p.manual_license->type == "serial") authentication = "License Key";
            if (p.manual_license->type == "none") authentication = "Free";
            key = p.manual_license->serial_number.value_or("");
        }
        std::string tags;
        for (std::size_t i = 0; i < p.tags.size(); ++i) tags += (i ? "," : "") + p.tags[i];
        text += "\n" + csv_quoted(p.name) + "," + bare(format_text(p.format)) + "," + csv_quoted(p.manufacturer) + "," + bare(p.version) +
                "," + csv_quoted(authentication) + "," + csv_quoted(key) + "," + csv_quoted(tags);
    }
    return text;
}

class PluginListCsv : public ::testing::Test {
protected:
    TempHome home;
    RecordingAppHandle app;
    std::string out;  // what the last call printed on standard output

    void SetUp() override {
        ASSERT_TRUE(open_library_quietly().has_value());
    }

    CallOutcome call(const std::string& command, Json args) {
        CaptureStdout();
        CallOutcome outcome = run_page_call(command, std::move(args), app);
        out = GetCapturedStdout();
        return outcome;
    }

    std::string file(const std::string& name, const std::string& content) {
        const std::string path = (home.path() / name).string();
        write_file(path, content);
        return path;
    }

    CallOutcome import(const std::string& content) { return call("import_plugin_data", Json{{"filePath", file("list.csv", content)}}); }

    std::vector<Plugin> stored() {
        auto rows = load_all_plugins();
        EXPECT_TRUE(rows) << rows.error();
        std::vector<Plugin> plugins;
        for (const PluginRow& row : *rows) plugins.push_back(plugin_from_row(row));
        return plugins;
    }

    std::vector<std::string> tags_of(const std::string& id) {
        for (const Plugin& p : stored()) {
            if (p.id == id) return p.tags;
        }
        return {};
    }
};

TEST_F(PluginListCsv, SaveWritesIntoTheExportFolderUnderHome) {
    auto saved = call("save_csv_to_path", Json{{"content", "a,b\n1,2"}, {"path", "~/Exports/~deep"}, {"filename", "x.csv"}});
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.answer->json, "null");
    EXPECT_EQ(app.tasks_spawned(), 1u) << "the save runs as a task";
    const std::string written = (home.path() / "Exports/~deep/x.csv").string();
    EXPECT_EQ(read_file(written), "a,b\n1,2");
    EXPECT_EQ(out, "CSV exported to: " + written + "\n");

    // A file that is there is replaced; an absolute file name stands alone.
    ASSERT_TRUE(call("save_csv_to_path", Json{{"content", "new"}, {"path", "~/Exports/~deep"}, {"filename", "x.csv"}}).ok());
    EXPECT_EQ(read_file(written), "new");
    const std::string absolute = (home.path() / "elsewhere/y.csv").string();
    ASSERT_TRUE(call("save_csv_to_path", Json{{"content", "y"}, {"path", "/nonexistent-folder"}, {"filename", absolute}}).ok());
    EXPECT_EQ(read_file(absolute), "y");
}

TEST_F(PluginListCsv, SaveFailuresNameWhatFailed) {
    write_file((home.path() / "blocker").string(), "a file, not a folder");
    auto blocked = call("save_csv_to_path", Json{{"content", "x"}, {"path", "~/blocker/sub"}, {"filename", "x.csv"}});
    EXPECT_TRUE(blocked.error().starts_with("Failed to create directory: ")) << blocked.error();
    EXPECT_TRUE(blocked.error().ends_with(")")) << "the system's cause with its number: " << blocked.error();

    // A NUL byte in either part is refused whole, never taken for a shorter path.
    const std::string nul_name = std::string("x.csv\0.txt", 10);
    auto in_name = call("save_csv_to_path", Json{{"content", "x"}, {"path", "~/out"}, {"filename", nul_name}});
    EXPECT_EQ(in_name.error(), "Failed to save CSV to " + home.path().string() + "/out/" + nul_name +
                                   ": file name contained an unexpected NUL byte");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "out/x.csv"));
    auto in_folder = call("save_csv_to_path", Json{{"content", "x"}, {"path", std::string("~/o\0ut", 6)}, {"filename", "x.csv"}});
    EXPECT_EQ(in_folder.error(), "Failed to create directory: file name contained an unexpected NUL byte");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "o"));

    ScopedEnv no_home("HOME", std::nullopt);
    auto homeless = call("save_csv_to_path", Json{{"content", "x"}, {"path", "~/out"}, {"filename", "x.csv"}});
    EXPECT_EQ(homeless.error(), "Failed to get home directory: environment variable not found");
}

TEST_F(PluginListCsv, SaveNeverReplacesAFileOfTheLibrary) {
    const std::string support = (home.path() / "Library/Application Support/Vosterly").string();
    const std::string database = support + "/vosterly.db";
    make_dirs((home.path() / "Exports").string());
    make_symlink(support, (home.path() / "library-link").string());
    make_symlink(database, (home.path() / "Exports/db-link.csv").string());
    make_symlink(support + "/vosterly.db-wal", (home.path() / "Exports/dangling.csv").string());
    ASSERT_EQ(::link(database.c_str(), (home.path() / "Exports/hard.csv").c_str()), 0);
    const std::string database_before = read_file(database);
    const std::vector<std::string> names_before = names_in(support);

    struct Case {
        std::string folder, filename, file_path;
    };
    const std::string h = home.path().string();
    const Case cases[] = {
        {"~/Library/Application Support/Vosterly", "vosterly.db", database},
        {"~/Library/Application Support/Vosterly/", "vosterly.db", database},
        {"~/Library/Application Support", "Vosterly/vosterly.db", h + "/Library/Application Support/Vosterly/vosterly.db"},
        {"~/Exports", "../Library/Application Support/Vosterly/vosterly.db",
         h + "/Exports/../Library/Application Support/Vosterly/vosterly.db"},
        {"/nonexistent-folder", database, database},
        {"~//Library/./Application Support/Vosterly", "vosterly.db", h + "//Library/./Application Support/Vosterly/vosterly.db"},
        {"~/Library/Application Support/Vosterly", "vosterly.db-journal", database + "-journal"},
        {"~/Library/Application Support/Vosterly", "vosterly.db-wal", database + "-wal"},
        {"~/Library/Application Support/Vosterly", "vosterly.db-shm", database + "-shm"},
        {"~/Library/Application Support/Vosterly", "plugins-export.csv", support + "/plugins-export.csv"},
        {"~/Library/Application Support/Vosterly/new", "x.csv", support + "/new/x.csv"},
        {"~/library-link", "vosterly.db", h + "/library-link/vosterly.db"},
        {"~/Exports", "db-link.csv", h + "/Exports/db-link.csv"},
        {"~/Exports", "dangling.csv", h + "/Exports/dangling.csv"},
        {"~/Exports", "hard.csv", h + "/Exports/hard.csv"},
    };
    for (const Case& c : cases) {
        auto saved = call("save_csv_to_path", Json{{"content", "Name\n"}, {"path", c.folder}, {"filename", c.filename}});
        ASSERT_FALSE(saved.ok()) << c.folder << " + " << c.filename;
        EXPECT_EQ(saved.error(), "Failed to save CSV to " + c.file_path + ": it is a file of the Vosterly library in " + support);
    }
    EXPECT_EQ(read_file(database), database_before);
    EXPECT_EQ(names_in(support), names_before);
    EXPECT_TRUE(lock_database().has_value());
}

// Only a regular file outside every plug-in bundle is written. A named pipe held the save's task
// for good (opening it for writing waits for a reader); a device took the list and the save
// answered success; a bundle took the file in, and a scan read it as part of the plug-in.
TEST_F(PluginListCsv, SaveWritesOnlyARegularFileOutsideBundles) {
    const std::string h = home.path().string();
    make_dirs(h + "/Exports");
    const std::string pipe = h + "/Exports/pipe.csv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    make_symlink(pipe, h + "/Exports/to-pipe.csv");
    const std::string vst3 = h + "/Library/Audio/Plug-Ins/VST3";
    write_file(vst3 + "/Comp.vst3/Contents/Info.plist", "plist");
    make_dirs(h + "/Library/Audio/Plug-Ins/Components/Old.component.disabled/Contents");
    make_symlink(vst3 + "/Comp.vst3/Contents", h + "/Exports/contents-link");

    struct Case {
        std::string folder, filename, error;
    };
    const Case cases[] = {
        {"~/Exports", "pipe.csv", "Failed to save CSV to " + pipe + ": a named pipe, not a file"},
        {"~/Exports", "to-pipe.csv", "Failed to save CSV to " + h + "/Exports/to-pipe.csv: a named pipe, not a file"},
        {"/dev", "null", "Failed to save CSV to /dev/null: a device, not a file"},
        {"~/Library/Audio/Plug-Ins/VST3/Comp.vst3", "x.csv",
         "Failed to save CSV to " + vst3 + "/Comp.vst3/x.csv: it lies inside the plug-in bundle " + vst3 + "/Comp.vst3"},
        {"~/Library/Audio/Plug-Ins/VST3", "Comp.vst3/Contents/Resources/x.csv",
         "Failed to save CSV to " + vst3 + "/Comp.vst3/Contents/Resources/x.csv: it lies inside the plug-in bundle " + vst3 +
             "/Comp.vst3"},
        {"~/Library/Audio/Plug-Ins/Components/Old.component.disabled/Contents", "x.csv",
         "Failed to save CSV to " + h + "/Library/Audio/Plug-Ins/Components/Old.component.disabled/Contents/x.csv: it lies inside the plug-in bundle " +
             h + "/Library/Audio/Plug-Ins/Components/Old.component.disabled"},
        {"~/Exports/New.aaxplugin", "x.csv",
         "Failed to save CSV to " + h + "/Exports/New.aaxplugin/x.csv: it lies inside the plug-in bundle " + h + "/Exports/New.aaxplugin"},
        {"~/Exports/contents-link", "x.csv",
         "Failed to save CSV to " + h + "/Exports/contents-link/x.csv: it lies inside the plug-in bundle " + vst3 + "/Comp.vst3"},
    };
    for (const Case& c : cases) {
        // The call runs on a thread of its own, so that one that blocks fails the test instead
        // of hanging it; the pipe is then read from to let it end.
        auto outcome = std::make_shared<std::promise<CallOutcome>>();
        auto answered = outcome->get_future();
        std::thread([this, outcome, c] {
            outcome->set_value(call("save_csv_to_path", Json{{"content", "Name\n"}, {"path", c.folder}, {"filename", c.filename}}));
        }).detach();
        if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.folder << " + " << c.filename << " did not answer within 10 s";
            const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
            char bytes[64];
            while (answered.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) (void)::read(reader, bytes, sizeof bytes);
            ::close(reader);
        }
        const CallOutcome saved = answered.get();
        EXPECT_EQ(saved.error(), c.error) << c.folder << " + " << c.filename;
    }
    std::vector<std::string> in_bundle;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(vst3 + "/Comp.vst3"))
        in_bundle.push_back(entry.path().lexically_relative(vst3).string());
    EXPECT_EQ(in_bundle, (std::vector<std::string>{"Comp.vst3/Contents", "Comp.vst3/Contents/Info.plist"}));
    EXPECT_FALSE(std::filesystem::exists(h + "/Exports/New.aaxplugin"));
    EXPECT_TRUE(std::filesystem::is_empty(h + "/Library/Audio/Plug-Ins/Components/Old.component.disabled/Contents"));
    // A folder that only looks like a bundle's part ("Contents", "vst3" without the dot) is fine.
    ASSERT_TRUE(call("save_csv_to_path", Json{{"content", "Name\n"}, {"path", "~/vst3/Contents"}, {"filename", "x.vst3.csv"}}).ok());
    EXPECT_EQ(read_file(h + "/vst3/Contents/x.vst3.csv"), "Name\n");
}

// A link at the file's own name is never written through: the name could have been exchanged
// for it after every check by name, and what it leads to (another file of the user's, or one
// not there yet) is no file the export was asked to replace.
TEST_F(PluginListCsv, SaveNeverWritesThroughALinkAtTheFilesName) {
    const std::string h = home.path().string();
    write_file(h + "/Documents/mine.csv", "mine");
    make_dirs(h + "/Exports");
    make_symlink(h + "/Documents/mine.csv", h + "/Exports/mine.csv");
    make_symlink(h + "/Documents/new.csv", h + "/Exports/dangling.csv");
    for (const char* name : {"mine.csv", "dangling.csv"}) {
        auto saved = call("save_csv_to_path", Json{{"content", "Name\n"}, {"path", "~/Exports"}, {"filename", name}});
        EXPECT_EQ(saved.error(), "Failed to save CSV to " + h + "/Exports/" + name + ": a symbolic link, not a file");
    }
    EXPECT_EQ(read_file(h + "/Documents/mine.csv"), "mine");
    EXPECT_FALSE(std::filesystem::exists(h + "/Documents/new.csv"));
    // The folder may be a link: the folder it leads to is what is checked and written in.
    make_symlink(h + "/Documents", h + "/docs-link");
    ASSERT_TRUE(call("save_csv_to_path", Json{{"content", "Name\n"}, {"path", "~/docs-link"}, {"filename", "x.csv"}}).ok());
    EXPECT_EQ(read_file(h + "/Documents/x.csv"), "Name\n");
}

// The export's name, or its folder's, exchanged atomically again and again while exports run:
// whichever entry each name leads to at each moment, the library and the bundle are never
// written. (Checked by name and then opened by name again, the file was written over within
// a few dozen exports.)
TEST_F(PluginListCsv, SaveHoldsWhileItsNamesAreExchangedUnderIt) {
    const std::string h = home.path().string();
    const std::string support = h + "/Library/Application Support/Vosterly";
    const std::string database = support + "/vosterly.db";
    const std::string plist = h + "/Library/Audio/Plug-Ins/VST3/Comp.vst3/Contents/Info.plist";
    write_file(plist, "plist");
    write_file(h + "/Exports/plugins.csv", "earlier export");
    make_symlink(database, h + "/Exports/to-database");
    make_symlink(plist, h + "/Exports/to-plist");
    make_symlink(support, h + "/to-support");
    const std::string database_before = read_file(database);

    struct Case {
        std::string a, b, folder, filename;
    };
    const Case cases[] = {
        {h + "/Exports/plugins.csv", h + "/Exports/to-database", "~/Exports", "plugins.csv"},
        {h + "/Exports/plugins.csv", h + "/Exports/to-plist", "~/Exports", "plugins.csv"},
        {h + "/Exports", h + "/to-support", "~/Exports", "vosterly.db"},
    };
    for (const Case& c : cases) {
        NameExchanger exchanger(c.a, c.b);
        ASSERT_TRUE(exchanger.started()) << exchanger.why_not();
        for (int i = 0; i < 300; ++i) {
            (void)call("save_csv_to_path", Json{{"content", "Name,Type\n"}, {"path", c.folder}, {"filename", c.filename}});
        }
        exchanger.stop();
        ASSERT_EQ(read_file(database), database_before) << c.b;
        ASSERT_EQ(read_file(plist), "plist") << c.b;
    }
    EXPECT_TRUE(lock_database().has_value());
}

TEST_F(PluginListCsv, HeaderCheckWantsTheSevenNamesAnywhere) {
    const std::vector<std::pair<std::string, bool>> headers = {
        {std::string(kHeader) + "\nrest", true},
        {"TAGS, \"License Key\" ,name,Type,Publisher,Version,Authentication,Extra\r\n", true},
        {"\"\"Name\"\",Type,Publisher,Version,Authentication,License Key,Tags", true},
        {"Name;Type;Publisher;Version;Authentication;License Key;Tags", false},
        {"\xEF\xBB\xBF" + std::string(kHeader), false},  // the mark makes the first name another text
        {"Name,Type,Publisher,Version,Authentication,Tags", false},
        {"", false},
        {"\n" + std::string(kHeader), false},
    };
    for (const auto& [header, valid] : headers) {
        auto checked = call("validate_import_csv", Json{{"filePath", file("h.csv", header)}});
        ASSERT_TRUE(checked.ok()) << header << ": " << checked.error();
        EXPECT_EQ(checked.value(), valid) << header;
    }
}

TEST_F(PluginListCsv, HeaderCheckFailures) {
    EXPECT_EQ(call("validate_import_csv", Json{{"filePath", (home.path() / "missing.csv").string()}}).error(),
              "Failed to open file: No such file or directory (os error 2)");
    EXPECT_EQ(call("validate_import_csv", Json{{"filePath", file("bad.csv", "Name,Typ\xE9\n")}}).error(),
              "Failed to read header: stream did not contain valid UTF-8");
    const std::string real = file("real.csv", kHeader);
    EXPECT_EQ(call("validate_import_csv", Json{{"filePath", real + std::string("\0.x", 3)}}).error(),
              "Failed to open file: file name contained an unexpected NUL byte");
}

// The page can name any path. Only a regular file is read, and only one of a bounded size with
// lines of a bounded length; anything else is refused at once. A named pipe blocked the
// synchronous calls for good (and the import held the database lock while it waited),
// /dev/zero grew the host without end.
TEST_F(PluginListCsv, OnlyBoundedRegularFilesAreRead) {
    const std::string pipe = (home.path() / "pipe.csv").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string large = file("large.csv", kHeader);
    std::filesystem::resize_file(large, kMaxListFileBytes + 1);
    const std::string long_line = file("line.csv", std::string(kHeader) + "\n" + std::string(kMaxListLineBytes + 1, 'x'));
    const std::string long_header = file("header.csv", std::string(kMaxListLineBytes + 1, ',') + "\n");

    struct Case {
        std::string path;
        std::string header_check;  // its error, or "" when it answers
        std::string import;
    };
    const Case cases[] = {
        {pipe, "Failed to open file: a named pipe, not a file", "Failed to open file: a named pipe, not a file"},
        {"/dev/zero", "Failed to open file: a device, not a file", "Failed to open file: a device, not a file"},
        {home.path().string(), "Failed to open file: a folder, not a file", "Failed to open file: a folder, not a file"},
        {large, "Failed to open file: the file is larger than 32 MiB", "Failed to open file: the file is larger than 32 MiB"},
        {long_line, "", "Failed to read line: line 2 is longer than 4 MiB"},
        {long_header, "Failed to read header: line 1 is longer than 4 MiB", "Failed to read line: line 1 is longer than 4 MiB"},
    };
    for (const Case& c : cases) {
        for (const auto& [command, expected] : {std::pair{"validate_import_csv", c.header_check}, {"import_plugin_data", c.import}}) {
            // The call runs on a thread of its own, so that one that blocks fails the test
            // instead of hanging it; a pipe is then opened for writing to let it end.
            auto outcome = std::make_shared<std::promise<CallOutcome>>();
            auto answered = outcome->get_future();
            std::thread([this, outcome, command = std::string(command), path = c.path] {
                outcome->set_value(call(command, Json{{"filePath", path}}));
            }).detach();
            if (answered.wait_for(test::kPatience) != std::future_status::ready) {
                ADD_FAILURE() << command << " of " << c.path << " did not answer";
                const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
                answered.wait();
            }
            const CallOutcome result = answered.get();
            EXPECT_EQ(result.error(), expected) << command << " of " << c.path;
            EXPECT_TRUE(result.answer.has_value()) << command << " of " << c.path;
        }
    }
}

// The import reads its file whole before it takes the database lock: while the lock is held
// elsewhere (a scan storing its rows), the file is read to its end all the same, and no disk
// is waited on with the lock held.
TEST_F(PluginListCsv, TheFileIsReadBeforeTheDatabaseIsLocked) {
    store_plugin("a", "Synth", "Acme", "VST3", "1.0");
    std::string text = kHeader;
    while (text.size() < 300'000) text += "\n\"Synth\",VST3,\"Acme\",1.0,\"Free\",\"\",\"T\"";
    const std::string path = file("list.csv", text);

    // Where the import's descriptor of the file stands, from the kernel's view of this process.
    auto read_offset = [&]() -> std::optional<long long> {
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(fd.path(), error) != path) continue;
            std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
            std::string key;
            long long pos = -1;
            if (info >> key >> pos && key == "pos:") return pos;
        }
        return std::nullopt;
    };
    std::future<CallOutcome> imported;
    {
        auto db = lock_database();
        ASSERT_TRUE(db.has_value());
        imported = std::async(std::launch::async, [&] { return call("import_plugin_data", Json{{"filePath", path}}); });
        const bool read_whole = test::eventually([&] { return read_offset() == static_cast<long long>(text.size()); });
        EXPECT_TRUE(read_whole) << "the file was not read while the database was locked";
        EXPECT_EQ(imported.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "the import did not wait for the lock";
    }
    const CallOutcome result = imported.get();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(tags_of("a"), std::vector<std::string>{"T"});
}

// Only the first cells of a line are used, so only a few are kept: a line of four million
// commas, four million empty cells, took some 400 MB.
TEST_F(PluginListCsv, ALineOfCommasTakesLittleMemory) {
    std::string text = kHeader;
    for (int i = 0; i < 5; ++i) text += "\n\"Other\",VST3,\"Acme\",1.0,\"\",\"\",\"\"";  // the lines echoed
    text += "\n" + std::string(kMaxListLineBytes, ',');
    const std::string path = file("commas.csv", text);
    reset_peak_memory();
    const std::size_t before = peak_memory_bytes();
    auto imported = call("import_plugin_data", Json{{"filePath", path}});
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(imported.value()["failed_count"], 6);
    // The file and a copy of its long line: a few times its size, not a hundred.
    EXPECT_LT(peak_memory_bytes() - before, 4 * text.size());
}

TEST_F(PluginListCsv, ExportThenImportRestoresTagsAndLicences) {
    store_plugin("p1", "Verb, \"Big\"", "Acme, Inc.", "VST3", "1,2");  // commas and quotes in every cell
    store_plugin("p2", "Delay", "Acme", "AU", "2.0");
    store_plugin("p3", "Free Thing", "Gift", "VST", "1");
    store_plugin("p4", "Plain", "None", "AAX", "3");
    ASSERT_TRUE(call("update_plugin_ilok_license",
                     Json{{"id", "p1"}, {"license", Json::array({"L", "Verb", "Acme", "T", "D", "A", "U", "L"})}})
                    .ok());
    ASSERT_TRUE(call("update_plugin_manual_license", Json{{"id", "p1"}, {"licenseType", "serial"}, {"serialNumber", "IGNORED"}}).ok());
    ASSERT_TRUE(call("update_plugin_manual_license", Json{{"id", "p2"}, {"licenseType", "serial"}, {"serialNumber", "KEY-1,2"}}).ok());
    ASSERT_TRUE(call("update_plugin_manual_license", Json{{"id", "p3"}, {"licenseType", "none"}}).ok());
    auto bass = insert_tag("Bass", "#000000");
    auto mix = insert_tag("Mix Bus", "#000000");
    ASSERT_TRUE(bass && mix);
    ASSERT_TRUE(add_plugin_tag("p1", bass->id) && add_plugin_tag("p1", mix->id) && add_plugin_tag("p4", mix->id));

    const std::vector<Plugin> before = stored();
    const std::string text = export_text(before);
    EXPECT_NE(text.find("\"Verb, \"\"Big\"\"\",VST3,\"Acme, Inc.\",\"1,2\",\"iLok\",\"\",\""), std::string::npos) << text;

    // Wipe what the list carries, then import it back.
    for (const char* id : {"p1", "p2", "p3", "p4"}) {
        auto db = lock_database();
        ASSERT_TRUE(execute(db->handle(), "DELETE FROM plugin_tags WHERE plugin_id = ?1", {id}));
        ASSERT_TRUE(execute(db->handle(), "UPDATE plugins SET manual_license = NULL WHERE id = ?1", {id}));
    }
    auto imported = import(text);
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(imported.answer->json,
              R"({"imported_count":4,"failed_count":0,"imported_plugins":["Verb, \"Big\" - Acme, Inc.","Delay - Acme",)"
              R"("Free Thing - Gift","Plain - None"],"failed_plugins":[]})");

    const std::vector<Plugin> after = stored();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].tags, before[i].tags) << after[i].id;
        EXPECT_EQ(after[i].license_info, before[i].license_info) << after[i].id;  // the iLok line keeps its record
    }
    EXPECT_EQ(stored_text("p1", "manual_license"), std::nullopt);  // an iLok line has no manual licence
    EXPECT_EQ(stored_text("p2", "manual_license"), R"({"serial_number":"KEY-1,2","type":"serial"})");
    EXPECT_EQ(stored_text("p3", "manual_license"), R"({"type":"none"})");
    EXPECT_EQ(stored_text("p4", "manual_license"), std::nullopt);
}

TEST_F(PluginListCsv, ImportRulesLineByLine) {
    store_plugin("a", "Synth", "Acme", "VST3", "1.0");
    store_plugin("b", "Synth", "Acme", "VST3", "1.0");  // the same four values: only the first gets the lines
    store_plugin("gone", "Gone", "Acme", "VST3", "1.0");
    mark_deleted("gone");
    store_plugin("c", "Keyed", "Acme", "AU", "2");
    ASSERT_TRUE(call("update_plugin_ilok_license",
                     Json{{"id", "c"}, {"license", Json::array({"L", "N", "P", "T", "D", "A", "U", "L"})}})
                    .ok());
    const std::string text = std::string(kHeader) +
                             "\r\n\"Synth\",VST3,\"Acme\",1.0,\"Free\",\"\",\" New , ,Fresh,New\"\r\n"  // blanks and empty pieces dropped
                             "\"synth\",VST3,\"Acme\",1.0,\"Free\",\"\",\"\"\n"     // another case: not found
                             "\"Synth\",VST3,\"Acme\",1.1,\"Free\",\"\",\"Old\"\n"   // another version: not found
                             "\"Synth\",AU,\"Acme\",1.0,\"Free\",\"\",\"Old\"\n"     // another format: not found
                             "\"Synth\",VST3,\"Acme Inc\",1.0,\"Free\",\"\",\"Old\"\n"  // another publisher: not found
                             "\"Gone\",VST3,\"Acme\",1.0,\"Free\",\"\",\"\"\n"      // marked deleted: not found
                             "\"Synth\",VST3,\"Acme\",1.0\n"                        // four cells: skipped
                             "\n"                                                  // one empty cell: skipped
                             "\"Keyed\",AU,\"Acme\",2,\"License Key\",\"\",\"\"\n"  // no key: neither licence
                             "\"Synth\",VST3,\"Acme\",1.0,\"free\",\"\",\"New\",\"extra cell\"";  // the later line stands
    auto imported = import(text);
    ASSERT_TRUE(imported.ok()) << imported.error();
    const Json result = imported.value();
    EXPECT_EQ(result["imported_count"], 3);
    EXPECT_EQ(result["failed_plugins"], Json::array({"synth - Acme (VST3)", "Synth - Acme (VST3)", "Synth - Acme (AU)",
                                                     "Synth - Acme Inc (VST3)", "Gone - Acme (VST3)"}));
    EXPECT_EQ(tags_of("a"), std::vector<std::string>{"New"});
    EXPECT_TRUE(tags_of("b").empty());
    EXPECT_EQ(stored_text("a", "manual_license"), std::nullopt) << "\"free\" is not \"Free\"";
    EXPECT_EQ(stored_text("c", "license_info"), std::nullopt);
    EXPECT_EQ(stored_text("c", "manual_license"), std::nullopt);

    // "New" and "Fresh" were created once, in the import's colour; the lines not found made no tag.
    auto tags = get_all_tags();
    ASSERT_TRUE(tags);
    int created = 0;
    for (const Tag& tag : *tags) {
        if (tag.name == "New" || tag.name == "Fresh") {
            ++created;
            EXPECT_EQ(tag.color, kImportedTagColor);
        }
        EXPECT_NE(tag.name, "Old");
    }
    EXPECT_EQ(created, 2);
    EXPECT_NE(out.find("[DEBUG] Skipping invalid row with 4 fields: \"Synth\",VST3,\"Acme\",1.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[DEBUG] Skipping invalid row with 1 fields: \n"), std::string::npos) << out;
    EXPECT_NE(out.find("[DEBUG] Processing CSV row: Synth - Acme - VST3 | Auth: Free | Tags: ' New , ,Fresh,New'\n"),
              std::string::npos)
        << out;
}

TEST_F(PluginListCsv, DiagnosticEchoHidesLicenceKeys) {
    store_plugin("a", "Synth", "Acme", "VST3", "1.0");
    auto imported = import(std::string(kHeader) + "\n\"Synth\",VST3,\"Acme\",1.0,\"License Key\",\"SECRET-123\",\"\"\n" +
                           "\"Nope\",VST3,\"Acme\",1.0,\"License Key\",\"SECRET-456\"\n" + "\"Plain\",VST3,\"X\",1,\"\",\"\",\"\"");
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(stored_text("a", "manual_license"), R"({"serial_number":"SECRET-123","type":"serial"})");
    EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
    EXPECT_NE(out.find("[DEBUG] CSV line 2: \"Synth\",\"VST3\",\"Acme\",\"1.0\",\"License Key\",\"********\",\"\"\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[DEBUG] CSV line 4: \"Plain\",VST3,\"X\",1,\"\",\"\",\"\"\n"), std::string::npos) << out;
}

TEST_F(PluginListCsv, FilesWithoutDataAndAwkwardFiles) {
    store_plugin("a", "Synth", "Acme", "VST3", "1.0");
    const std::string line = "\"Synth\",VST3,\"Acme\",1.0,\"Free\",\"\",\"T\"";
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 0},
        {kHeader, 0},
        {"Wrong,Header\n" + line, 1},                               // cells are taken by position
        {"\xEF\xBB\xBF" + std::string(kHeader) + "\r\n" + line, 1},  // the header line is skipped unread
        {std::string(kHeader) + "\r\n" + line + "\n" + line + "\r\n", 2},
        {std::string(kHeader) + "\r" + line + "\r" + line, 0},  // carriage returns alone end no line: all header
        // A carriage return left inside a line is white space like any other around a bare cell
        // and after a quoted one: "1.0\r" is the version 1.0.
        {std::string(kHeader) + "\n\"Synth\",VST3,\"Acme\",1.0\r,\"Free\",\"\" \r,\"T\"\r\r\n", 1},
        {std::string(kHeader) + "\n\"Synth,VST3,\"Acme\",1.0,\"Free\",\"\",\"T\"", 0},  // open quote: one cell, skipped
        {std::string(kHeader) + "\n\"" + std::string(1 << 20, 'n') + "\",VST3,\"Acme\",1.0,\"\",\"\",\"\"", 0},
    };
    for (const auto& [content, imported_count] : cases) {
        auto imported = import(content);
        ASSERT_TRUE(imported.ok()) << imported.error();
        EXPECT_EQ(imported.value()["imported_count"], imported_count) << content.substr(0, 80);
    }
}

TEST_F(PluginListCsv, AHundredThousandLines) {
    store_plugin("a", "Synth", "Acme", "VST3", "1.0");
    std::string text = kHeader;
    for (int i = 0; i < 100000; ++i) text += "\n\"Other " + std::to_string(i) + "\",VST3,\"Acme\",1.0,\"\",\"\",\"\"";
    text += "\n\"Synth\",VST3,\"Acme\",1.0,\"Free\",\"\",\"Last\"";
    auto imported = import(text);
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(imported.value()["failed_count"], 100000);
    EXPECT_EQ(tags_of("a"), std::vector<std::string>{"Last"});
}

TEST_F(PluginListCsv, UnreadableLinesEndTheImportKeepingEarlierLines) {
    store_plugin("a", "Synth", "Acme", "VST3", "1.0");
    store_plugin("b", "Bass", "Acme", "VST3", "1.0");
    const std::string first = "\"Synth\",VST3,\"Acme\",1.0,\"Free\",\"\",\"Kept\"\n";
    const std::string later = "\"Bass\",VST3,\"Acme\",1.0,\"Free\",\"\",\"Lost\"";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {first + "\"Caf\xE9\",VST3\n" + later, "Failed to read line: stream did not contain valid UTF-8"},
        {first + std::string("\"N\0\",VST3\n", 11) + later, "Failed to read line: line 3 holds a NUL byte"},
    };
    for (const auto& [body, error] : cases) {
        auto imported = import("Name,Type,Publisher,Version,Authentication,License Key,Tags (ignored)\n" + body);
        EXPECT_EQ(imported.error(), error);
        EXPECT_EQ(tags_of("a"), std::vector<std::string>{"Kept"}) << error;
        EXPECT_TRUE(tags_of("b").empty()) << error;
    }
    // A first line that is not UTF-8 is a file in another encoding: nothing of it is imported.
    auto other_encoding = import("Name,Type,Publisher,Version,Authentication,License Key,Tags,Caf\xE9\n" + first +
                                 "\"Synth\",VST3,\"Acme\",1.0,\"Free\",\"\",\"New\"");
    EXPECT_EQ(other_encoding.error(), "Failed to read header: stream did not contain valid UTF-8");
    EXPECT_EQ(tags_of("a"), std::vector<std::string>{"Kept"});
    EXPECT_EQ(call("import_plugin_data", Json{{"filePath", (home.path() / "none.csv").string()}}).error(),
              "Failed to open file: No such file or directory (os error 2)");
    EXPECT_EQ(call("import_plugin_data", Json{{"filePath", std::string("/etc/passwd\0x", 13)}}).error(),
              "Failed to open file: file name contained an unexpected NUL byte");
}

TEST_F(PluginListCsv, DatabaseStepFailuresKeepWhatWasWrittenBefore) {
    store_plugin("a", "Synth", "Acme", "VST3", "1.0");
    store_plugin("b", "Bass", "Acme", "VST3", "1.0");
    {
        auto db = lock_database();
        ASSERT_TRUE(execute(db->handle(),
                            "CREATE TRIGGER refuse BEFORE UPDATE OF manual_license ON plugins WHEN NEW.id = 'b' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    auto imported = import(std::string(kHeader) + "\n\"Synth\",VST3,\"Acme\",1.0,\"Free\",\"\",\"One\"" +
                           "\n\"Bass\",VST3,\"Acme\",1.0,\"Free\",\"\",\"Two\"");
    EXPECT_EQ(imported.error(), "Failed to clear existing manual license: refused");
    EXPECT_EQ(stored_text("a", "manual_license"), R"({"type":"none"})");
    EXPECT_EQ(tags_of("a"), std::vector<std::string>{"One"});
    EXPECT_EQ(tags_of("b"), std::vector<std::string>{"Two"}) << "the failing line's steps before the failure stay";
}

}  // namespace
}  // namespace vosterly
