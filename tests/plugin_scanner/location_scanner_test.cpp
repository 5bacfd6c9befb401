// The scanner walks each folder once, on several threads, in parts put back together, and
// reads bundles from what the walk saw. Whatever it does, every location's lines and plug-ins
// must be those of the plain way: one depth-first walk per location, one entry after the other,
// each plug-in read from the disk by its reader alone. That plain way is written out here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <optional>

#include "platform/directory_walk.hpp"
#include "plugin_scanner/bundle_reader.hpp"
#include "plugin_scanner/entry_name_rules.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/location_scanner.hpp"
#include "plugin_scanner/plugin_folders.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "support/plugin_fixtures.hpp"
#include "text/path_text.hpp"
#include "text/utf8.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The captured diagnostic text, and one scan per location at the same index as in the location
// list.
struct Outcome {
    std::string lines;
    std::vector<DirectoryScan> scans;
};

// An absent part stays absent; a present part that is not valid UTF-8 becomes empty, so it matches
// no extension and prints as nothing. "Bad\xff.vst3" as a folder name thus never counts as a
// plug-in.
std::optional<std::string_view> utf8_or_empty(std::optional<std::string_view> part) {
    if (!part) return part;
    return is_valid_utf8(*part) ? *part : std::string_view();
}

// One location at a time, one walk each, every entry in turn.
Outcome plain_scan(const std::vector<ScanLocation>& locations, const KnownPathHashes* known) {
    Outcome out;
    auto line = [&](const std::string& text) { out.lines += text + "\n"; };
    for (const ScanLocation& location : locations) {
        DirectoryScan scan;
        struct stat st;
        // A location that cannot be stat'ed gets an empty scan and no lines, so indexes stay
        // aligned with the locations.
        if (::stat(location.path.c_str(), &st) != 0) {
            out.scans.push_back(std::move(scan));
            continue;
        }
        std::vector<PluginFormat> formats;
        // System locations look only for their own format; user locations look for all of
        // kAllFormats in its order.
        if (location.is_system) {
            formats = {location.format};
        } else {
            formats.assign(kAllFormats.begin(), kAllFormats.end());
        }
        line("[DEBUG] scan_directory: Scanning " + location.path + " for plugins");
        // "Downloads" anywhere in the path triggers the listing, system location or not.
        if (location.path.find("Downloads") != std::string::npos) {
            line("[DEBUG] Scanning Downloads folder - listing all entries:");
            std::vector<WalkEntry> entries;
            // The listing uses a separate full walk made before the scanning walk.
            walk_directory_tree(location.path, [&](const WalkEntry& entry) { entries.push_back(entry); });
            // Only the first twenty walk entries are considered. Those stat cannot read, or that
            // are neither file nor folder, are skipped but still use up one of the twenty.
            for (std::size_t i = 0; i < entries.size() && i < 20; ++i) {
                if (::stat(entries[i].path.c_str(), &st) != 0) continue;
                if (S_ISREG(st.st_mode)) {
                    const auto extension = file_extension(entries[i].path);
                    line("[DEBUG]   FILE: " + debug_quoted(entries[i].path) + " (ext: " +
                         (extension ? path_to_text(*extension) : std::string("none")) + ")");
                } else if (S_ISDIR(st.st_mode)) {
                    line("[DEBUG]   DIR:  " + debug_quoted(entries[i].path));
                }
            }
        }
        // Builds the bracketed list, e.g. ["vst3"] for a system VST3 location.
        std::string wanted = "[";
        for (std::size_t i = 0; i < formats.size(); ++i)
            wanted += (i ? ", \"" : "\"") + std::string(format_extension(formats[i])) + "\"";
        line("[DEBUG] scan_directory: Looking for extensions: " + wanted + "]");
        std::size_t total = 0, potential = 0, parsed = 0;
        walk_directory_tree(location.path, [&](const WalkEntry& entry) {
            // Entries of any other kind are neither counted nor matched.
            if (entry.kind != EntryKind::Regular && entry.kind != EntryKind::Directory) return;
            ++total;
            const bool dir = entry.kind == EntryKind::Directory;
            // An entry without a usable name gets an empty one.
            const std::string_view name = utf8_or_empty(file_name(entry.path)).value_or("");
            // Folders are matched by name and get no extension.
            const auto extension = dir ? std::nullopt : utf8_or_empty(file_extension(entry.path));
            // Only user locations print one "Checking" line per entry.
            if (!location.is_system)
                line(fmt::format("[DEBUG] scan_directory: Checking {}: {} (extension/name: {})", dir ? "DIR" : "FILE",
                                 debug_quoted(entry.path), dir ? name : extension.value_or("")));
            // The count is raised before this check, so the line appears on the 100th, 200th, …
            // counted entry.
            if (total % 100 == 0) line(fmt::format("[DEBUG] scan_directory: Processed {} files...", total));
            // Formats are tried in list order, and the break after the first match makes each
            // entry count once.
            for (PluginFormat format : formats) {
                if (!entry_matches_extension(dir, name, extension, format_extension(format))) continue;
                ++potential;
                line(fmt::format("[DEBUG] scan_directory: Found potential plugin: {} (type: {})",
                                 debug_quoted(entry.path), format_extension(format)));
                // "Parsed" is also raised for known entries left unread, so the summary counts
                // them too.
                ++parsed;
                // An entry whose id is in the known set goes to unread with no "parsed" line; the
                // walk still goes on into it.
                if (known && known->contains(make_plugin_id(path_to_text(entry.path)))) {
                    scan.unread.push_back(path_to_text(entry.path));
                } else {
                    Plugin plugin = parse_plugin_bundle(entry.path, format);
                    line("[DEBUG] scan_directory: Successfully parsed plugin: " + plugin.name);
                    scan.plugins.push_back(std::move(plugin));
                }
                break;
            }
        });
        line(fmt::format("[DEBUG] scan_directory: Scanned {} total files, found {} potential plugin files, "
                         "successfully parsed {} plugins",
                         total, potential, parsed));
        out.scans.push_back(std::move(scan));
    }
    return out;
}

// With `deferred`, the scanner walks first and is told the known ids afterwards.
Outcome scanner_scan(const std::vector<ScanLocation>& locations, const KnownPathHashes* known, bool deferred = false) {
    Outcome out;
    // Capture starts before the scanner is built, so lines written while it is being built are
    // included.
    CaptureStderr();
    std::optional<LocationScanner> made;
    if (deferred) {
        // Deferred: the scanner is built without the ids, then read_found gets the known set, or
        // an empty one when none is given, which leaves everything to be read.
        made.emplace(locations, LocationScanner::DeferReading{});
        made->read_found(known != nullptr ? *known : KnownPathHashes{});
    } else {
        made.emplace(locations, known);
    }
    LocationScanner& scanner = *made;
    for (std::size_t i = 0; i < locations.size(); ++i) {
        // Scans are taken in location order, and each location's found count must equal its read
        // plus unread plug-ins.
        out.scans.push_back(scanner.take(i));
        EXPECT_EQ(scanner.found_count(i), out.scans.back().plugins.size() + out.scans.back().unread.size());
    }
    // The whole text is compared, so lines from several threads must come out in the plain order.
    out.lines = GetCapturedStderr();
    return out;
}

void expect_same(const Outcome& plain, const Outcome& scanned) {
    // Lines must match byte for byte before the per-location results are compared.
    EXPECT_EQ(scanned.lines, plain.lines);
    ASSERT_EQ(scanned.scans.size(), plain.scans.size());
    for (std::size_t i = 0; i < plain.scans.size(); ++i) {
        SCOPED_TRACE("location " + std::to_string(i));
        // Unread paths and plug-ins must match in order, not just as sets.
        EXPECT_EQ(scanned.scans[i].unread, plain.scans[i].unread);
        ASSERT_EQ(scanned.scans[i].plugins.size(), plain.scans[i].plugins.size());
        for (std::size_t k = 0; k < plain.scans[i].plugins.size(); ++k)
            EXPECT_EQ(scanned.scans[i].plugins[k], plain.scans[i].plugins[k]) << plain.scans[i].plugins[k].path;
    }
}

class LocationScannerTest : public ::testing::Test {
protected:
    ScratchDir dir;
    ScopedEnv home{"HOME", dir.path()};
    ScopedEnv tz{"TZ", "UTC"};
    std::string flat = dir / "flat";      // many bundles side by side
    std::string makers = dir / "makers";  // two makers' folders: the walk is cut deeper

    void SetUp() override {
        // 40 bundles: i % 4 picks the extension, every fifth is disabled, and every third is
        // x86_64 rather than arm64. For example, i = 15 makes P15.aaxplugin.disabled for x86_64.
        for (int i = 0; i < 40; ++i) {
            const std::string name = fmt::format("P{:02}", i);
            const char* extension = i % 4 == 0 ? ".component" : i % 4 == 1 ? ".vst" : i % 4 == 2 ? ".vst3" : ".aaxplugin";
            make_simple_bundle(flat + "/" + name + extension + (i % 5 == 0 ? ".disabled" : ""), name,
                               "com.maker.p" + std::to_string(i), "1.0", i % 3 == 0 ? "x86_64" : "arm64");
        }
        // Bundles inside bundles, plug-in files inside bundles, two extensions in one name.
        make_simple_bundle(flat + "/Outer.vst3", "Outer", "com.a.outer");
        make_simple_bundle(flat + "/Outer.vst3/Contents/PlugIns/Inner.component", "Inner", "com.a.inner", "2", "x86_64");
        write_file(flat + "/Outer.vst3/Contents/Resources/Loose.vst3", "a plug-in file inside a bundle");
        make_simple_bundle(flat + "/Two.vst.disabled.vst3", "Two", "com.a.two");
        // Executables: none, a folder first, a link for the folder, a link among the files.
        make_bundle(flat + "/Empty.vst3", {xml_plist({{"CFBundleName", "Empty"}}), std::nullopt, {"r"}});
        // A MacOS folder with nothing in it.
        make_dirs(flat + "/Empty.vst3/Contents/MacOS");
        make_bundle(flat + "/Deep.vst3", {std::nullopt, std::nullopt, {}});
        // A subfolder and a later file in MacOS, so the binary is not simply the first entry
        // listed.
        make_dirs(flat + "/Deep.vst3/Contents/MacOS/sub");
        write_file(flat + "/Deep.vst3/Contents/MacOS/sub/bin", macho_object("arm64"));
        write_file(flat + "/Deep.vst3/Contents/MacOS/later", macho_object("x86_64"));
        write_file(dir / "real-macos/Bin", macho_object("arm64"));
        make_bundle(flat + "/Linked.vst3", {xml_plist({{"CFBundleName", "Linked"}}), std::nullopt, {}});
        make_symlink(dir / "real-macos", flat + "/Linked.vst3/Contents/MacOS");
        make_simple_bundle(flat + "/WithLink.vst3", "WithLink", "com.a.wl");
        make_symlink(dir / "real-macos/Bin", flat + "/WithLink.vst3/Contents/Resources/big-link");
        // Single files, links that are not followed, names that are not UTF-8, a broken list.
        write_file(flat + "/Kontakt 5.vst", "single");
        write_file(flat + "/Waves Tune.vst3.disabled", "single");
        // A link to a bundle, which the walk does not follow.
        make_symlink(flat + "/P01.vst", flat + "/ViaLink.vst");
        make_symlink(flat, flat + "/loop");
        make_simple_bundle(flat + "/Bad\xff.vst3", "Bad", "com.a.bad");  // its name is no text: not a plug-in
        write_file(flat + "/Odd\xff.vst3", "a single file whose name is not UTF-8");
        make_bundle(flat + "/Broken.component", {std::string("<plist><dict><key>CFBundleName"), std::nullopt, {}});

        // Two makers with twelve bundles each, two folder levels below makers.
        for (const char* maker : {"Acme", "Zeta"})
            for (int i = 0; i < 12; ++i)
                make_simple_bundle(fmt::format("{}/{}/Sub/M{}.vst3", makers, maker, i), fmt::format("{}{}", maker, i),
                                   "com.m.x");
        write_file(makers + "/readme.txt", "");
        // Deeper than the walk holds folders open: below that it opens them by their paths.
        std::string deep = makers + "/Deep";
        for (int level = 0; level < 40; ++level) deep += fmt::format("/d{}", level);
        make_simple_bundle(deep + "/Bottom.vst3", "Bottom", "com.m.bottom");
        make_simple_bundle(deep + "/Bottom.vst3/Contents/PlugIns/Below.vst3", "Below", "com.m.below");
    }
};

TEST_F(LocationScannerTest, SystemPassesOverOneFolderAsOneWalkEach) {
    std::vector<ScanLocation> locations;
    // Each format as a system location over the same two folders: eight locations.
    for (PluginFormat format : kAllFormats) locations.push_back({flat, format, true});
    for (PluginFormat format : kAllFormats) locations.push_back({makers, format, true});
    expect_same(plain_scan(locations, nullptr), scanner_scan(locations, nullptr));
}

TEST_F(LocationScannerTest, ListingLocationsSharedFoldersAndOddStarts) {
    const std::string downloads = dir / "Downloads";
    // Thirty files, so the twenty-entry listing is cut short.
    for (int i = 0; i < 30; ++i) write_file(fmt::format("{}/f{}.txt", downloads, i), "");
    make_simple_bundle(downloads + "/D.vst", "D", "com.a.d");
    make_simple_bundle(dir / "Self.vst3", "Self", "com.a.self");
    make_simple_bundle(dir / "Self.vst3/Contents/PlugIns/Nested.vst3", "Nested", "com.a.nested");
    const std::vector<ScanLocation> locations = {
        {flat, PluginFormat::VST, false},        // every entry listed, all four extensions
        {flat, PluginFormat::VST3, true},        // the same folder again, one extension
        {makers, PluginFormat::VST, false},
        {downloads, PluginFormat::VST, true},
        {dir / "missing", PluginFormat::VST3, false},
        {dir / "Self.vst3", PluginFormat::VST3, true},  // a folder that is a plug-in itself
        {flat + "/Kontakt 5.vst", PluginFormat::VST, false},  // a file
        {flat, PluginFormat::AU, false},
    };
    expect_same(plain_scan(locations, nullptr), scanner_scan(locations, nullptr));
}

TEST_F(LocationScannerTest, KnownPluginsAreFoundButNotRead) {
    // The id of the invalid name is made from the path's text form, as plain_scan does.
    KnownPathHashes known = {make_plugin_id(flat + "/Outer.vst3"), make_plugin_id(flat + "/P03.aaxplugin"),
                            make_plugin_id(path_to_text(flat + "/Odd\xff.vst3")),
                            make_plugin_id(flat + "/Kontakt 5.vst"), make_plugin_id(makers + "/Zeta/Sub/M3.vst3")};
    const std::vector<ScanLocation> locations = {
        {flat, PluginFormat::VST3, false}, {flat, PluginFormat::VST3, true}, {makers, PluginFormat::VST3, true}};
    const Outcome plain = plain_scan(locations, &known);
    // Both ways of giving the ids must match the same plain outcome.
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "ids told after the walk" : "ids known before the walk");
        const Outcome scanned = scanner_scan(locations, &known, deferred);
        expect_same(plain, scanned);
        // In the user location over flat, four known entries are met: Outer.vst3, P03.aaxplugin,
        // Odd\xff.vst3 (matched by its extension, which is valid text) and Kontakt 5.vst. M3 lies
        // in makers.
        EXPECT_EQ(scanned.scans[0].unread.size(), 4u);
        // An outer bundle left unread still has the bundle inside it read.
        bool inner = false;
        for (const Plugin& plugin : scanned.scans[0].plugins) inner = inner || plugin.name == "Inner";
        EXPECT_TRUE(inner);
    }
    // Told that nothing is known, it reads everything, as the plain way does.
    expect_same(plain_scan(locations, nullptr), scanner_scan(locations, nullptr, true));
}

}  // namespace
}  // namespace vosterly
