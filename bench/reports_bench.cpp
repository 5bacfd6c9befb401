// Licence import and duplicate search benchmark: generates a library of N plug-in bundles under
// a temporary HOME, stores it with a full scan, and measures in the same run the full scan, the
// iLok import of L licences against the stored plug-ins and find_duplicates over the bundles,
// the last two also as ratios to the full scan, and the floor (the single-threaded C walk of
// the same tree that scan_bench measures against), with the scan and the search as ratios to it.
// Each answer is checked off the clock (every bundle scanned, each licence matched to its
// product, one duplicate group per product), and a run whose answers are not those stops with
// an error and prints no figures.
//
//   build/bench/reports_bench [N [L]]        (N defaults to 5000, L to 2000)
//
// The licences are drawn from the stored plug-ins the way an export names them (other case,
// other punctuation, a version marker, a longer company name) with a quarter of products the
// library does not have. Diagnostic lines go to /dev/null while measured; set
// VOSTERLY_BENCH_DIAGNOSTICS=1 to keep them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "answer_checks.hpp"
#include "command_interface/app_handle.hpp"
#include "database/connection.hpp"
#include "database/plugin_rows.hpp"
#include "duplicate_detector/detect_duplicates.hpp"
#include "floor_walk.h"
#include "library_generator.hpp"
#include "plugin_scanner/scan_commands.hpp"
#include "reports/ilok_import.hpp"

namespace vosterly::bench {
namespace {

using Clock = std::chrono::steady_clock;

class SilentApp final : public AppHandle {
public:
    std::expected<void, std::string> emit_event(const std::string&, const std::string&) override { return {}; }
    bool request_exit(int) override { return false; }
    void spawn(std::function<void()> task) override { task(); }
};

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kRounds = 7;

// Medians: a shared machine disturbs single runs.
double median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

double median_of_5(const std::function<void()>& work, const std::function<void()>& verify) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        runs.push_back(seconds_of(work));
        verify();  // off the clock
    }
    return median(runs);
}

class QuietOutput {
public:
    QuietOutput() {
        if (std::getenv("VOSTERLY_BENCH_DIAGNOSTICS")) return;
        std::fflush(stdout);
        for (int fd : {1, 2}) {
            saved_[fd - 1] = ::dup(fd);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, fd);
            ::close(null);
        }
    }
    ~QuietOutput() {
        std::fflush(stdout);
        for (int fd : {1, 2}) {
            if (saved_[fd - 1] < 0) continue;
            ::dup2(saved_[fd - 1], fd);
            ::close(saved_[fd - 1]);
        }
    }

private:
    int saved_[2] = {-1, -1};
};

std::string csv_field(const std::string& text) {
    std::string field = "\"";
    for (char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// An export of licences, and for each the name of the library's product it was drawn from
// (empty for a product the library does not have).
struct LicenceExport {
    std::string text;
    std::vector<std::string> product_of;
};

// An export of `count` licences: three in four name a product of the library as an export
// would, the rest products it does not have.
LicenceExport licence_export(const std::vector<PluginRow>& rows, std::size_t count) {
    LicenceExport out;
    std::vector<const PluginRow*> products;
    for (const PluginRow& row : rows) {
        if (row.format == "VST3" || row.format == "AU") products.push_back(&row);
    }
    std::string text = "iLok License Export\n";
    text += "Row,Product,Publisher,Type,Status,Deposit Date,License Type,Expires,Count,Seats,Location,User,"
            "Notes,Group,Flags,Source,Order,License ID\n";
    for (std::size_t i = 0; i < count; ++i) {
        std::string name, publisher;
        out.product_of.emplace_back();
        if (i % 4 != 3 && !products.empty()) {
            const PluginRow& row = *products[(i * 7919) % products.size()];
            out.product_of.back() = row.name;
            switch (i % 4) {
                case 0: name = row.name; publisher = row.manufacturer; break;
                case 1: name = upper(row.name) + " v2"; publisher = row.manufacturer + " Inc."; break;
                default: name = row.name + " (Native)"; publisher = upper(row.manufacturer); break;
            }
        } else {
            name = fmt::format("Unlisted Product {} Suite", i);
            publisher = fmt::format("Unknown Vendor {}", i % 97);
        }
        std::vector<std::string> columns(18);
        columns[0] = std::to_string(i + 1);
        columns[1] = name;
        columns[2] = publisher;
        columns[5] = "2023-05-06";
        columns[6] = "Permanent";
        columns[10] = "Machine";
        columns[11] = "someone";
        columns[17] = fmt::format("LIC-{:06}", i);
        for (std::size_t c = 0; c < columns.size(); ++c) text += (c ? "," : "") + csv_field(columns[c]);
        text += "\n";
    }
    out.text = std::move(text);
    return out;
}

// A run whose answers are not what was generated; thrown, so that the library is removed on
// the way out.
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what, const std::string& error) {
    throw BenchFailure(fmt::format("{} failed: {}", what, error));
}

// Every licence drawn from a product of the library matched a plug-in of that name, and no
// other licence matched anything.
void check_import(const IlokImportResult& result, const LicenceExport& licences, const std::vector<PluginRow>& rows) {
    if (result.total_count != static_cast<int32_t>(licences.product_of.size()))
        fail("licence import", fmt::format("it read {} licences, not {}", result.total_count, licences.product_of.size()));
    std::map<std::string, std::string> name_of;
    for (const PluginRow& row : rows) name_of.emplace(row.id, row.name);
    std::size_t expected = 0;
    for (const std::string& product : licences.product_of) expected += !product.empty();
    if (result.matched_plugins.size() != expected)
        fail("licence import", fmt::format("it matched {} licences, not the {} drawn from the library",
                                           result.matched_plugins.size(), expected));
    for (const MatchedLicense& match : result.matched_plugins) {
        const std::size_t i = std::stoul(match.license.id.substr(4));  // "LIC-000123"
        if (i >= licences.product_of.size() || name_of[match.plugin_id] != licences.product_of[i])
            fail("licence import", fmt::format("licence {} ('{}') went to '{}'", match.license.id, match.license.name,
                                               name_of[match.plugin_id]));
    }
}

// The generated library holds each product in three formats (two for the last one when the
// count leaves two over), all under one bundle identifier: one group per product that has more
// than one bundle, and every bundle of those a member.
struct ExpectedDuplicates {
    std::size_t groups = 0;
    std::size_t members = 0;
};

ExpectedDuplicates expected_duplicates(std::size_t bundles) {
    const std::size_t leftover = bundles % 3;
    return {bundles / 3 + (leftover == 2 ? 1 : 0), bundles - (leftover == 1 ? 1 : 0)};
}

void check_duplicates(const DuplicateReport& report, std::size_t bundles, const char* what) {
    const ExpectedDuplicates expected = expected_duplicates(bundles);
    if (report.groups.size() != expected.groups || report.total_duplicates_found != expected.members ||
        report.total_plugins_scanned != bundles)
        fail(what, fmt::format("{} groups of {} plug-ins among {}, not {} of {} among {}", report.groups.size(),
                               report.total_duplicates_found, report.total_plugins_scanned, expected.groups,
                               expected.members, bundles));
}

void check_duplicates(const Json& report, std::size_t bundles, const char* what) {
    const ExpectedDuplicates expected = expected_duplicates(bundles);
    const bool as_expected = report.is_object() && report.contains("groups") && report["groups"].is_array() &&
                             report["groups"].size() == expected.groups &&
                             report.value("total_duplicates_found", std::size_t{0}) == expected.members &&
                             report.value("total_plugins_scanned", std::size_t{0}) == bundles;
    if (!as_expected) fail(what, fmt::format("the report is not {} groups of {} plug-ins among {}", expected.groups, expected.members, bundles));
}

void check_scan(const CommandResult& result, std::size_t bundles, const char* what) {
    const auto answer = answer_value(result);
    if (!answer) fail(what, answer.error());
    const auto counts = scan_counts(*answer);
    if (!counts) fail(what, counts.error());
    if (counts->plugins != bundles) fail(what, fmt::format("it answered {} plug-ins, not the {} generated", counts->plugins, bundles));
}

// The folders the generated library fills, walked as scan_bench's floor walks them.
void floor_walk_library(const std::string& home) {
    for (const char* folder : {"/Library/Audio/Plug-Ins/Components", "/Library/Audio/Plug-Ins/VST",
                               "/Library/Audio/Plug-Ins/VST3", "/Library/Application Support/Avid/Audio/Plug-Ins"}) {
        floor_walk_counts counts{};
        if (floor_walk((home + folder).c_str(), &counts) != 0) fail("the floor walk", home + folder);
    }
}

// The 1, 5 and 15 minute load averages: the figures of a shared machine mean little without them.
std::string load_average() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (file == nullptr) return "unknown";
    double one = 0, five = 0, fifteen = 0;
    const int read = std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen);
    std::fclose(file);
    if (read != 3) return "unknown";
    return fmt::format("{:.2f} {:.2f} {:.2f}", one, five, fifteen);
}

}  // namespace
}  // namespace vosterly::bench

int main(int argc, char** argv) {
    using namespace vosterly;
    using namespace vosterly::bench;
    const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 5000;
    const std::size_t licences = argc > 2 ? std::stoul(argv[2]) : 2000;

    std::string pattern = (std::filesystem::temp_directory_path() / "vosterly-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::string home = pattern;
    // Removed however the run ends.
    struct RemovedAtEnd {
        const std::string& path;
        ~RemovedAtEnd() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed_at_end{home};
    ::setenv("HOME", home.c_str(), 1);  // the database and the plug-in folders live here

    const auto generated = generate_library(home, n);
    fmt::print("{} processors\n", std::thread::hardware_concurrency());
    fmt::print("library: {} bundles, {} entries; {} licences\n", generated.bundles, generated.files, licences);

    SilentApp app;
    const std::string load_before = load_average();
    double scan = 0, import = 0, duplicates = 0, detection = 0, floor = 0;
    std::size_t stored = 0, matched = 0, groups = 0;
    try {
        QuietOutput quiet;
        { auto opened = lock_database(); }  // create the library file outside the measurements
        check_scan(scan_plugins(app, true, false), generated.bundles, "first full scan");
        auto rows = load_all_plugins();
        if (!rows) fail("loading the rows", rows.error());
        stored = rows->size();
        if (stored != generated.bundles) fail("first full scan", fmt::format("it stored {} rows, not {}", stored, generated.bundles));
        const LicenceExport exported = licence_export(*rows, licences);
        // The three in turn, round after round, so that a busy moment of the machine falls on
        // all of them alike; the medians are compared. Each answer is checked off the clock.
        std::vector<double> scans, imports, searches, floors;
        floor_walk_library(home);  // the first scan warmed the file cache for the scans, this for the floor
        for (int round = 0; round < kRounds; ++round) {
            floors.push_back(seconds_of([&] { floor_walk_library(home); }));

            CommandResult scanned = RawJson{};
            scans.push_back(seconds_of([&] { scanned = scan_plugins(app, true, false); }));
            check_scan(scanned, generated.bundles, "full scan");

            std::expected<IlokImportResult, std::string> imported;
            imports.push_back(seconds_of([&] { imported = import_ilok_licenses(exported.text, app); }));
            if (!imported) fail("licence import", imported.error());
            check_import(*imported, exported, *rows);
            matched = imported->matched_plugins.size();

            CommandResult found = RawJson{};
            searches.push_back(seconds_of([&] { found = find_duplicates(); }));
            const auto report = answer_value(found);
            if (!report) fail("find_duplicates", report.error());
            check_duplicates(*report, generated.bundles, "find_duplicates");
        }
        floor = median(floors);
        scan = median(scans);
        import = median(imports);
        duplicates = median(searches);
        auto report = scan_and_detect_duplicates();
        if (!report) fail("duplicate scan", report.error());
        check_duplicates(*report, generated.bundles, "duplicate scan");
        groups = report->groups.size();
        std::vector<Plugin> plugins;
        plugins.reserve(stored);
        for (const PluginRow& row : *rows) plugins.push_back(plugin_from_row(row));
        DuplicateReport detected;
        detection = median_of_5([&] { detected = detect_duplicate_groups(plugins); },
                                [&] { check_duplicates(detected, generated.bundles, "detect_duplicate_groups"); });
    } catch (const BenchFailure& failure) {
        fmt::print(stderr, "reports_bench: {}\n", failure.what());
        return 1;
    }

    fmt::print("{} plug-ins stored, {} of {} licences matched, {} duplicate groups\n", stored, matched, licences, groups);
    fmt::print("load average {} before, {} after\n", load_before, load_average());
    fmt::print("{:<50} {:8.3f} s\n", "floor: C walk, stat every entry, read every plist", floor);
    fmt::print("{:<50} {:8.3f} s  {:17} {:5.2f}x floor\n", "full scan (rows stored, shipped catalogue)", scan, "",
               scan / floor);
    fmt::print("{:<50} {:8.3f} s  {:5.2f}x full scan\n", "iLok import", import, import / scan);
    fmt::print("{:<50} {:8.3f} s  {:5.2f}x full scan  {:5.2f}x floor\n", "find_duplicates (fresh scan and detection)",
               duplicates, duplicates / scan, duplicates / floor);
    fmt::print("{:<50} {:8.3f} s\n", "  of which the detection", detection);
    return 0;
}
