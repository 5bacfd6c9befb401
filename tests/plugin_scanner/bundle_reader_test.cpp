// Reading bundles and single plug-in files into Plugin records: Info.plist rules in XML and
// binary form, the single-file rule, size, date, architecture and the fallbacks.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

#include "database/plugin_json.hpp"
#include "plugin_scanner/architecture.hpp"
#include "plugin_scanner/bundle_reader.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "support/plugin_fixtures.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

// Each test gets its own scratch folder with HOME pointing at it, so a bundle under
// dir/Library/Audio/Plug-Ins is expected to count as a standard location. TZ is UTC, so expected
// dates are UTC wall-clock times unless a test sets TZ again.
class BundleReader : public ::testing::Test {
protected:
    ScratchDir dir;
    // Members are built in declaration order, so dir already exists when its path is handed to
    // HOME here.
    ScopedEnv home{"HOME", dir.path()};
    ScopedEnv tz{"TZ", "UTC"};
};

TEST_F(BundleReader, ReadsAWholeBundleIntoItsRecord) {
    // The path sits under HOME's Library/Audio/Plug-Ins/VST3, which is why is_standard_location is
    // expected to be true below.
    const std::string path = dir / "Library/Audio/Plug-Ins/VST3/Deep Verb.vst3";
    // The three make_bundle parts are the Info.plist text, the architecture of the executable, and
    // resource file names. The two resources are what the +200 in the expected size stands for:
    // three resources give 300 in the size test.
    make_bundle(path, {xml_plist({{"CFBundleName", "Deep Verb"},
                                  {"CFBundleIdentifier", "com.acme.DeepVerb"},
                                  {"CFBundleShortVersionString", "2.1.0"}}),
                       "arm64",
                       {"a.png", "b.png"}});
    set_mtime(path, 1709647620);  // 2024-03-05 14:07:00 UTC

    Plugin expected;
    // The id is derived from the path alone, so the expectation calls the same function instead of
    // fixing a literal.
    expected.id = make_plugin_id(path);
    expected.name = "Deep Verb";
    // The manufacturer is the second dot-separated part of CFBundleIdentifier: com.acme.DeepVerb
    // splits into com, acme and DeepVerb, giving acme.
    expected.manufacturer = "acme";
    expected.version = "2.1.0";
    expected.format = PluginFormat::VST3;
    expected.path = path;
    expected.enabled = true;
    // The size is the sum of every regular file: the plist, the executable in Contents/MacOS
    // (named after the bundle stem), and the resources. Reading the first two back keeps the test
    // independent of how big the fixtures make them.
    expected.file_size = read_file(path + "/Contents/Info.plist").size() +
                         read_file(path + "/Contents/MacOS/Deep Verb").size() + 200;
    expected.modified_date = "2024-03-05 14:07";
    expected.bundle_id = "com.acme.DeepVerb";
    expected.architecture = Architecture::AppleSilicon;
    expected.is_standard_location = true;
    // One record compares every field at once, so any field the reader adds or changes fails here.
    const Plugin plugin = parse_vst3_bundle(path);
    EXPECT_EQ(plugin, expected);

    std::string json;
    // The JSON is written into an out parameter. The expected text fixes the member order, null
    // for each absent optional, and an empty tags array.
    plugin_to_json(plugin, json);
    EXPECT_EQ(json, "{\"id\":\"" + expected.id + "\",\"name\":\"Deep Verb\",\"manufacturer\":\"acme\",\"version\":\"2.1.0\","
                    "\"format\":\"VST3\",\"path\":\"" + path + "\",\"enabled\":true,\"category\":null,"
                    "\"description\":null,\"file_size\":" + std::to_string(*expected.file_size) + ","
                    "\"modified_date\":\"2024-03-05 14:07\",\"current_price\":null,\"shop_url\":null,"
                    "\"short_description\":null,\"bundle_id\":\"com.acme.DeepVerb\",\"architecture\":\"AppleSilicon\","
                    "\"is_standard_location\":true,\"tags\":[],\"license_info\":null,\"manual_license\":null}");
}

TEST_F(BundleReader, DateIsLocalTime) {
    const std::string path = dir / "X.component";
    make_bundle(path, {});
    set_mtime(path, 1709647620);
    // This replaces the fixture's UTC for the rest of the test, and the date is formatted when the
    // bundle is parsed. Tokyo is UTC+9, so 14:07 UTC becomes 23:07 on the same day.
    ScopedEnv tokyo("TZ", "Asia/Tokyo");
    EXPECT_EQ(parse_au_bundle(path).modified_date, "2024-03-05 23:07");

    // Beyond what a nanosecond clock holds (the year 2262): still the file's own date.
    const std::string far = dir / "Far.vst3";
    make_bundle(far, {});
    set_mtime(far, 13569465600);  // 2400-01-01 00:00:00 UTC
    // Tokyo is still in effect here, so midnight UTC shows as 09:00.
    EXPECT_EQ(parse_vst3_bundle(far).modified_date, "2400-01-01 09:00");
}

// One Info.plist case: the bundle's folder name and plist text (nullopt writes no Info.plist),
// plus the four fields the reader is expected to produce.
struct InfoCase {
    std::string label;
    PluginFormat format;
    std::string bundle;                       // folder name
    std::optional<std::string> plist;         // XML text; binary too when `binary` is set
    std::string name, manufacturer, version;
    std::optional<std::string> bundle_id;
};

TEST_F(BundleReader, InfoPlistRulesAndFallbacks) {
    // The fallbacks are the bundle stem as name, Unknown as manufacturer, 1.0 as version and no
    // bundle_id. The manufacturer comes from the identifier's second dot part: .x.y splits into an
    // empty part, x and y, giving x, and com..x gives an empty manufacturer. For AU, the first
    // AudioComponents manufacturer wins over the identifier. A name that is not a string falls
    // back too.
    const std::vector<InfoCase> cases = {
        {"no plist", PluginFormat::AU, "Bare.component", std::nullopt, "Bare", "Unknown", "1.0", std::nullopt},
        {"top level array", PluginFormat::VST3, "Arr.vst3",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>", "Arr",
         "Unknown", "1.0", std::nullopt},
        {"damaged", PluginFormat::VST, "Broken.vst", "<?xml version=\"1.0\"?><plist><dict><key>CFBundleName",
         "Broken", "Unknown", "1.0", std::nullopt},
        {"not a plist at all", PluginFormat::AAX, "Noise.aaxplugin", std::string("\x00\x01garbage\xff", 11),
         "Noise", "Unknown", "1.0", std::nullopt},
        {"identifier with more parts", PluginFormat::VST3, "S.vst3",
         xml_plist({{"CFBundleIdentifier", "com.acme.Synth.3"}}), "S", "acme", "1.0", "com.acme.Synth.3"},
        {"identifier with one dot", PluginFormat::VST3, "M.vst3", xml_plist({{"CFBundleIdentifier", "com.maker"}}),
         "M", "maker", "1.0", "com.maker"},
        {"identifier without a dot", PluginFormat::VST3, "N.vst3", xml_plist({{"CFBundleIdentifier", "nodots"}}),
         "N", "Unknown", "1.0", "nodots"},
        {"identifier with a leading dot", PluginFormat::VST3, "L.vst3", xml_plist({{"CFBundleIdentifier", ".x.y"}}),
         "L", "x", "1.0", ".x.y"},
        {"empty maker part", PluginFormat::VST3, "E.vst3", xml_plist({{"CFBundleIdentifier", "com..x"}}), "E", "",
         "1.0", "com..x"},
        {"values of other types", PluginFormat::VST3, "T.vst3",
         xml_plist({{"CFBundleName", "<integer>5</integer>"},
                    {"CFBundleShortVersionString", "<array><string>2</string></array>"},
                    {"CFBundleIdentifier", "<dict/>"}}),
         "T", "Unknown", "1.0", std::nullopt},
        {"AU maker from AudioComponents", PluginFormat::AU, "A.component",
         xml_plist({{"CFBundleIdentifier", "com.other.A"},
                    {"AudioComponents",
                     "<array><dict><key>manufacturer</key><string>Abcd</string></dict>"
                     "<dict><key>manufacturer</key><string>Zzzz</string></dict></array>"}}),
         "A", "Abcd", "1.0", "com.other.A"},
        {"AU empty AudioComponents", PluginFormat::AU, "B.component",
         xml_plist({{"CFBundleIdentifier", "com.other.B"}, {"AudioComponents", "<array/>"}}), "B", "other", "1.0",
         "com.other.B"},
        {"AudioComponents ignored outside AU", PluginFormat::VST3, "C.vst3",
         xml_plist({{"CFBundleIdentifier", "com.other.C"},
                    {"AudioComponents", "<array><dict><key>manufacturer</key><string>Abcd</string></dict></array>"}}),
         "C", "other", "1.0", "com.other.C"},
        {"disabled bundle without a name", PluginFormat::VST3, "Foo.vst3.disabled", xml_plist({}), "Foo.vst3",
         "Unknown", "1.0", std::nullopt},
        {"unicode", PluginFormat::VST3, "U.vst3", xml_plist({{"CFBundleName", "Ünïcode Söund &amp; Co"}}),
         "Ünïcode Söund & Co", "Unknown", "1.0", std::nullopt},
    };
    // Every case runs twice, in xml/ and bin/ sub-folders, so the two runs never share a bundle
    // path.
    for (bool binary : {false, true}) {
        for (const auto& c : cases) {
            const std::string path = dir / ((binary ? "bin/" : "xml/") + c.bundle);
            std::optional<std::string> plist = c.plist;
            // Only well-formed lists have a binary form; the damaged ones stay as they are.
            if (binary && plist && plist->find("<dict>") != std::string::npos &&
                plist->find("</plist>") != std::string::npos)
                plist = binary_plist_from_xml(*plist);
            // No architecture and no resources are given: only the plist matters here.
            make_bundle(path, {plist, std::nullopt, {}});
            // The format passed in is expected back unchanged in the record.
            const Plugin plugin = parse_plugin_bundle(path, c.format);
            SCOPED_TRACE(c.label + (binary ? " (binary)" : " (XML)"));
            EXPECT_EQ(plugin.name, c.name);
            EXPECT_EQ(plugin.manufacturer, c.manufacturer);
            EXPECT_EQ(plugin.version, c.version);
            EXPECT_EQ(plugin.bundle_id, c.bundle_id);
            EXPECT_EQ(plugin.format, c.format);
            // Size and date are filled in even when every plist field fell back.
            EXPECT_TRUE(plugin.file_size.has_value());
            EXPECT_TRUE(plugin.modified_date.has_value());
        }
    }
}

// The old text form goes through the same rules; a broken or hostile one ends in the fallbacks.
TEST_F(BundleReader, InfoPlistInTheOldTextForm) {
    // The accepted text form allows comments, bare tokens, quoted strings with \U escapes, and a
    // trailing comma inside an array. Each broken case expects all four fallbacks, even though the
    // name appears before the fault, so one fault discards the whole list.
    const std::vector<InfoCase> cases = {
        {"AU with its components", PluginFormat::AU, "Verb.component",
         "// exported by an old tool\n{\n  CFBundleName = \"Deep Verb\";\n  CFBundleIdentifier = com.acme.DeepVerb;\n"
         "  CFBundleShortVersionString = 2.1.0;\n  AudioComponents = ( { manufacturer = Abcd; type = aufx; }, );\n}\n",
         "Deep Verb", "Abcd", "2.1.0", "com.acme.DeepVerb"},
        {"VST3 with escapes", PluginFormat::VST3, "Esc.vst3",
         R"({ CFBundleName = "Caf\U00e9 \"Noir\""; CFBundleIdentifier = "com.bistro.noir"; })", "Caf\u00e9 \"Noir\"",
         "bistro", "1.0", "com.bistro.noir"},
        {"a value that is not a string", PluginFormat::VST3, "Arr.vst3", "{ CFBundleName = ( a ); CFBundleShortVersionString = <01>; }",
         "Arr", "Unknown", "1.0", std::nullopt},
        {"unterminated string", PluginFormat::VST3, "Open.vst3", "{ CFBundleName = \"Open; CFBundleIdentifier = a.b.c; }",
         "Open", "Unknown", "1.0", std::nullopt},
        {"unbalanced braces", PluginFormat::AAX, "Brace.aaxplugin", "{ CFBundleName = X; CFBundleIdentifier = a.b; ",
         "Brace", "Unknown", "1.0", std::nullopt},
        {"invalid escape", PluginFormat::VST, "Esc.vst", R"({ CFBundleName = "a\qb"; CFBundleIdentifier = a.b; })",
         "Esc", "Unknown", "1.0", std::nullopt},
        {"invalid UTF-8", PluginFormat::VST3, "Utf.vst3", "{ CFBundleName = \"\xC3(\"; CFBundleIdentifier = a.b; }",
         "Utf", "Unknown", "1.0", std::nullopt},
        {"ten thousand levels", PluginFormat::VST3, "Deep.vst3",
         "{ CFBundleName = Deep; Nest = " + std::string(10'000, '(') + std::string(10'000, ')') + "; }", "Deep",
         "Unknown", "1.0", std::nullopt},
    };
    // Every case gets its own folder name, so bundles never overlap.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir / c.bundle;
        make_bundle(path, {c.plist, std::nullopt, {}});
        const Plugin plugin = parse_plugin_bundle(path, c.format);
        EXPECT_EQ(plugin.name, c.name);
        EXPECT_EQ(plugin.manufacturer, c.manufacturer);
        EXPECT_EQ(plugin.version, c.version);
        EXPECT_EQ(plugin.bundle_id, c.bundle_id);
    }
    // A 50 MB name is no Info.plist: the fallbacks, without reading it.
    const std::string huge = dir / "Huge.vst3";
    // 50u << 20 is 52,428,800 'x' characters inside the name string.
    make_bundle(huge, {"{ CFBundleName = \"" + std::string(50u << 20, 'x') + "\"; CFBundleIdentifier = a.b; }",
                       std::nullopt, {}});
    // Huge is the bundle stem, so the plist's name was not taken.
    EXPECT_EQ(parse_vst3_bundle(huge).name, "Huge");
}

// A plain file instead of a bundle folder: when the last space-separated word starts with a digit,
// it becomes the version and the rest becomes the name. Only the final extension is dropped, so
// Plug 2.1.vst.disabled gives version 2.1.vst. Synth 2.0 beta ends in a word, so it is kept whole.
// The maker comes from a case-sensitive substring in the name: kontakt gives Unknown, while
// KontaktPlayer and MyWavesThing match.
TEST_F(BundleReader, SingleFileRule) {
    struct Case {
        std::string file, name, version, manufacturer;
    };
    const std::vector<Case> cases = {
        {"Kontakt 5.vst", "Kontakt", "5", "Native Instruments"},
        {"Waves Tune.vst", "Waves Tune", "1.0", "Waves"},
        {"Synth  2.0 beta.vst3", "Synth  2.0 beta", "1.0", "Unknown"},
        {"Plug 2.1.vst.disabled", "Plug", "2.1.vst", "Unknown"},
        {"kontakt 5.vst", "kontakt", "5", "Unknown"},
        {"KontaktPlayer.vst", "KontaktPlayer", "1.0", "Native Instruments"},
        {"MyWavesThing.vst3", "MyWavesThing", "1.0", "Waves"},
        {"Big\u3000Synth \u0663.vst3", "Big Synth", "\u0663", "Unknown"},  // ideographic space, Arabic-Indic three
        {"Roman \u2167.vst3", "Roman", "\u2167", "Unknown"},              // a letter number
        {"Solo.vst3", "Solo", "1.0", "Unknown"},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.file;
        // 1234 bytes, so the recorded size must equal the file's own length.
        write_file(path, std::string(1234, 'x'));
        // VST3 when .vst3 appears anywhere in the name, VST otherwise, so X.vst3.disabled-style
        // names would still be VST3.
        const Plugin plugin = parse_plugin_bundle(path, c.file.find(".vst3") != std::string::npos ? PluginFormat::VST3
                                                                                                   : PluginFormat::VST);
        SCOPED_TRACE(c.file);
        EXPECT_EQ(plugin.name, c.name);
        EXPECT_EQ(plugin.version, c.version);
        EXPECT_EQ(plugin.manufacturer, c.manufacturer);
        EXPECT_EQ(plugin.file_size, 1234u);
        EXPECT_EQ(plugin.architecture, Architecture::Unknown);
        EXPECT_EQ(plugin.bundle_id, std::nullopt);
        // Only the .disabled suffix turns enabled off.
        EXPECT_EQ(plugin.enabled, !c.file.ends_with(".disabled"));
    }
}

// The same bundle under its disabled name must get a different id, because the id follows the path
// and not the contents.
TEST_F(BundleReader, DisabledNameChangesEnabledAndId) {
    make_simple_bundle(dir / "Foo.vst3", "Foo", "com.a.foo");
    make_simple_bundle(dir / "Foo.vst3.disabled", "Foo", "com.a.foo");
    const Plugin on = parse_vst3_bundle(dir / "Foo.vst3");
    const Plugin off = parse_vst3_bundle(dir / "Foo.vst3.disabled");
    EXPECT_TRUE(on.enabled);
    EXPECT_FALSE(off.enabled);
    EXPECT_NE(on.id, off.id);
    EXPECT_EQ(off.id, make_plugin_id(dir / "Foo.vst3.disabled"));
}

TEST_F(BundleReader, NonUtf8NameIsReplacedInTextButReadFromDisk) {
    // 0xFF can never appear in UTF-8, so this folder name has no valid text form.
    const std::string path = dir / "Bad\xff" "Name.vst3";
    make_simple_bundle(path, "Fine", "com.a.fine");
    const Plugin plugin = parse_vst3_bundle(path);
    // The bad byte is replaced by U+FFFD, written here as its UTF-8 bytes EF BF BD, and the id is
    // made from this replaced text.
    EXPECT_EQ(plugin.path, dir / "Bad\xEF\xBF\xBDName.vst3");
    EXPECT_EQ(plugin.id, make_plugin_id(plugin.path));
    EXPECT_EQ(plugin.name, "Fine");                  // the Info.plist was read through the real bytes
    EXPECT_EQ(plugin.architecture, Architecture::Unknown);  // the binary's path has no text form
    // No plist here, so the name would fall back to the stem. That stem is not UTF-8, so Unknown
    // is expected instead.
    make_bundle(dir / "Stem\xfe.vst3", {});
    EXPECT_EQ(parse_vst3_bundle(dir / "Stem\xfe.vst3").name, "Unknown");  // stem not UTF-8
}

TEST_F(BundleReader, HugeOrOddInfoPlistFallsBack) {
    const std::string huge = dir / "Huge.vst3";
    make_dirs(huge + "/Contents");
    {
        // A sparse file far larger than any Info.plist.
        write_file(huge + "/Contents/Info.plist", "");
        // truncate grows the empty file to 200 MiB without writing data. The reader must refuse it
        // by its size, and ASSERT ends the test if the file system will not grow it.
        ASSERT_EQ(::truncate((huge + "/Contents/Info.plist").c_str(), 200LL * 1024 * 1024), 0);
    }
    EXPECT_EQ(parse_vst3_bundle(huge).name, "Huge");

    const std::string folder_plist = dir / "Folder.component";
    // Contents/Info.plist is a folder, so the AU reader gets no plist and reports the Unknown
    // manufacturer.
    make_dirs(folder_plist + "/Contents/Info.plist");  // a folder where the file should be
    EXPECT_EQ(parse_au_bundle(folder_plist).manufacturer, "Unknown");

    const std::string fifo = dir / "Fifo.aaxplugin";
    make_dirs(fifo + "/Contents");
    // A named pipe opened for reading waits for a writer, so a reader that opened it plainly would
    // hang this test.
    ASSERT_EQ(::mkfifo((fifo + "/Contents/Info.plist").c_str(), 0600), 0);
    EXPECT_EQ(parse_aax_bundle(fifo).name, "Fifo");  // never blocks on the pipe
}

TEST_F(BundleReader, DeeplyNestedInfoPlistFallsBackInsteadOfEndingTheScan) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        // Separate names per run keep XML and binary bundles apart.
        const std::string shallow = dir / (binary ? "ShallowB.vst3" : "ShallowX.vst3");
        make_bundle(shallow, {nested_info_plist(10, binary), std::nullopt, {}});
        // At depth 10 the list is read and its name Deep is taken.
        EXPECT_EQ(parse_vst3_bundle(shallow).name, "Deep");
        // A few megabytes nesting far deeper than any thread's stack allows to descend.
        const std::string deep = dir / (binary ? "DeepB.vst3" : "DeepX.vst3");
        make_bundle(deep, {nested_info_plist(300000, binary), std::nullopt, {}});
        // The expected name is the stem, which differs from Deep, so a fallback cannot pass as a
        // successful read.
        EXPECT_EQ(parse_vst3_bundle(deep).name, binary ? "DeepB" : "DeepX");
    }
}

TEST_F(BundleReader, AnInfoPlistThatWouldExpandWithoutBoundFallsBackAtOnce) {
    // Under a kilobyte whose 28 arrays each hold the next one twice: read out, 2^28 objects,
    // which would take the list reader many minutes and tens of gigabytes.
    const std::string bomb = dir / "Bomb.vst3";
    // The third argument doubles each level: 28 levels expand to 2^28 = 268,435,456 objects, while
    // depth 8 below gives only 256.
    const std::string plist = nested_info_plist(28, true, 2);
    ASSERT_LT(plist.size(), 1000u);
    make_bundle(bomb, {plist, std::nullopt, {}});
    const auto start = std::chrono::steady_clock::now();
    const Plugin plugin = parse_vst3_bundle(bomb);
    // Taking under a second shows the reader gave up without expanding the list.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(plugin.name, "Bomb");
    EXPECT_EQ(plugin.version, "1.0");

    // The same shape kept small is read as usual.
    const std::string small = dir / "Small.vst3";
    make_bundle(small, {nested_info_plist(8, true, 2), std::nullopt, {}});
    EXPECT_EQ(parse_vst3_bundle(small).name, "Deep");
}

TEST_F(BundleReader, SizeCountsRegularFilesAndNotLinks) {
    const std::string path = dir / "S.vst3";
    make_bundle(path, {std::nullopt, std::nullopt, {"a", "b", "c"}});
    write_file(dir / "big", std::string(100000, 'b'));
    make_symlink(dir / "big", path + "/Contents/Resources/link-to-big");
    // This link points at the bundle itself, so following it would recurse without end.
    make_symlink(path, path + "/Contents/loop");  // a link back up: not followed
    // 300 is the three resources at 100 bytes each. Neither the 100,000-byte target nor the loop
    // adds anything.
    EXPECT_EQ(bundle_size(path), 300u);
    EXPECT_EQ(parse_vst3_bundle(path).file_size, 300u);

    // Only the starting path is followed when it is a link; links inside stay uncounted.
    make_symlink(path, dir / "Linked.vst3");  // a path that is itself a link is followed
    EXPECT_EQ(bundle_size(dir / "Linked.vst3"), 300u);
    // A plain file's size is its own length.
    EXPECT_EQ(bundle_size(dir / "big"), 100000u);
    make_dirs(dir / "Empty.component");
    // A folder with no files sums to zero.
    EXPECT_EQ(bundle_size(dir / "Empty.component"), 0u);
}

// Only regular files are read: a link, a sub-folder, a text file, a MacOS that is itself a file,
// and an i386-only binary all give Unknown, and a fat binary with x86_64 and arm64 gives
// Universal.
TEST_F(BundleReader, ArchitectureFromTheFirstRegularFileInMacOS) {
    struct Case {
        std::string label;
        std::function<void(const std::string&)> build;
        Architecture expected;
    };
    const std::vector<Case> cases = {
        {"arm64", [](const std::string& p) { write_file(p + "/Contents/MacOS/x", macho_object("arm64")); },
         Architecture::AppleSilicon},
        {"arm64e", [](const std::string& p) { write_file(p + "/Contents/MacOS/x", macho_object("arm64e")); },
         Architecture::AppleSilicon},
        {"x86_64", [](const std::string& p) { write_file(p + "/Contents/MacOS/x", macho_object("x86_64")); },
         Architecture::Intel},
        {"i386", [](const std::string& p) { write_file(p + "/Contents/MacOS/x", macho_object("i386")); },
         Architecture::Unknown},
        {"universal",
         [](const std::string& p) { write_file(p + "/Contents/MacOS/x", universal_object({"x86_64", "arm64"})); },
         Architecture::Universal},
        {"text file", [](const std::string& p) { write_file(p + "/Contents/MacOS/x", "#!/bin/sh\n"); },
         Architecture::Unknown},
        {"no MacOS folder", [](const std::string& p) { make_dirs(p + "/Contents"); }, Architecture::Unknown},
        {"empty MacOS", [](const std::string& p) { make_dirs(p + "/Contents/MacOS"); }, Architecture::Unknown},
        {"only a sub-folder", [](const std::string& p) { make_dirs(p + "/Contents/MacOS/sub"); },
         Architecture::Unknown},
        {"only a link",
         [](const std::string& p) {
             // The real binary lies outside MacOS, so the only entry inside MacOS is a link, which
             // is not read.
             write_file(p + "/real", macho_object("arm64"));
             make_symlink(p + "/real", p + "/Contents/MacOS/x");
         },
         Architecture::Unknown},
        {"MacOS is a file", [](const std::string& p) { write_file(p + "/Contents/MacOS", macho_object("arm64")); },
         Architecture::Unknown},
    };
    for (const auto& c : cases) {
        // The label is used as the folder name, so each case builds a fresh bundle.
        const std::string path = dir / (c.label + ".component");
        make_dirs(path);
        c.build(path);
        EXPECT_EQ(detect_architecture(path), c.expected) << c.label;
    }
}

// The match is case-insensitive (ARM64), and x86_64h still contains x86_64. Both names together
// give Universal, while i386 and empty text give Unknown.
TEST(ArchitectureNames, MapsLipoOutputBySubstring) {
    EXPECT_EQ(architecture_from_names("x86_64 arm64"), Architecture::Universal);
    EXPECT_EQ(architecture_from_names("arm64"), Architecture::AppleSilicon);
    EXPECT_EQ(architecture_from_names("ARM64"), Architecture::AppleSilicon);
    EXPECT_EQ(architecture_from_names("x86_64h"), Architecture::Intel);
    EXPECT_EQ(architecture_from_names("i386"), Architecture::Unknown);
    EXPECT_EQ(architecture_from_names(""), Architecture::Unknown);
}

TEST(ModifiedDate, FormatsLocalWallClockMinutes) {
    // A plain TEST has no fixture, so it sets TZ itself.
    ScopedEnv tz("TZ", "UTC");
    EXPECT_EQ(format_modified_date(std::chrono::system_clock::from_time_t(1709647620)), "2024-03-05 14:07");
    EXPECT_EQ(format_modified_date(std::chrono::system_clock::from_time_t(0)), "1970-01-01 00:00");
}

}  // namespace
}  // namespace vosterly
