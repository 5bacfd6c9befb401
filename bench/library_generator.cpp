/*
 * Writes a synthetic plug-in library to disk and builds a JSON catalogue that knows part of it,
 * both from index arithmetic alone, so the same arguments give the same tree and text. Bundle i
 * belongs to product i / 3 and goes to format i % 4; the product index picks name, maker and
 * identifier through the word and syllable tables. catalogued_bundles repeats generate_library's
 * spreading and names_a_library_product's rule to predict how many bundles a scan must match, so
 * the three must change together.
 */
#include "library_generator.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <stdexcept>
#include <vector>

#include "lib/json.hpp"

namespace vosterly::bench {
namespace {

// Maker names built from syllables, so that, as among real companies, few share their first
// letters: the catalogue's maker test then narrows a lookup to a handful of developers.
constexpr std::array<const char*, 40> kSyllables = {
    "ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "be", "da", "fo", "gu", "hi", "jo", "ke", "la", "mo", "nu",
    "pe", "ri", "so", "tu", "va", "wi", "xo", "yu", "ze", "bo", "ci", "du", "fe", "ga", "ho", "ju", "ki", "lu",
    "ma", "no", "pi", "qu"};
constexpr std::array<const char*, 6> kMakerSuffixes = {"Audio", "Sound", "DSP", "Labs", "Instruments", "Music"};

std::string maker_name(std::size_t i) {
    // Three syllables from different spreads of i, capitalised, then a suffix by i % 6: i = 1
    // takes syllables 1, 7 and 0, giving Lovika Sound. Capitalising by arithmetic holds because
    // every syllable starts lowercase.
    std::string word = std::string(kSyllables[i % 40]) + kSyllables[(i / 40 + 7 * i) % 40] + kSyllables[(i / 13) % 40];
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word + " " + kMakerSuffixes[i % kMakerSuffixes.size()];
}
std::string maker_slug(std::size_t i) {
    // The name without spaces, lowercased, for bundle identifiers: Lovika Sound gives lovikasound.
    std::string slug;
    for (char c : maker_name(i))
        if (c != ' ') slug.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return slug;
}

constexpr std::array<const char*, 32> kProductWords = {
    "Verb", "Comp", "Delay", "Chorus", "Phaser", "Flanger", "Synth", "Bass", "Drum", "Keys", "Pad", "Lead",
    "Tape", "Tube", "Space", "Room", "Plate", "Spring", "Echo", "Filter", "Gate", "Limiter", "Maximizer", "Imager",
    "Saturator", "Exciter", "Vocoder", "Tuner", "Meter", "Analyzer", "Sampler", "Granular"};


// The library's makers: a realistic library holds a few hundred makers' products.
constexpr std::size_t kLibraryMakers = 140;

std::string product_name(std::size_t i) {
    // The words take i % 32 and i / 32 % 32, so pairs are distinct within each block of 1,024
    // products and i / 1024 + 1 tells blocks apart: i = 32 gives Verb Comp 1, i = 1,056 gives Verb
    // Comp 2.
    return fmt::format("{} {} {}", kProductWords[i % kProductWords.size()],
                       kProductWords[(i / kProductWords.size()) % kProductWords.size()], i / 1024 + 1);
}

void write_all(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so it repeats from where it stopped; a zero or failed
    // write throws.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) throw std::runtime_error("cannot write " + path);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void make_dir(const std::string& path) {
    // An existing entry is accepted, so make_dirs passes over folders already there.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("cannot make " + path);
}

void make_dirs(const std::string& path) {
    // Each prefix before a slash is made in turn; starting at 1 skips a leading slash, so
    // /h/Library makes /h, then /h/Library.
    for (std::size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at) make_dir(path.substr(0, at));
    make_dir(path);
}

void put32le(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put32be(std::string& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A 64-bit Mach-O header followed by padding: the scanner reads only the header.
std::string thin_binary(uint32_t cputype, uint32_t subtype, std::size_t size) {
    std::string out;
    put32le(out, 0xfeedfacf);
    put32le(out, cputype);
    put32le(out, subtype);
    put32le(out, 8);  // a loadable bundle
    // Four zero words end the 32-byte header; resize then pads with zeros up to size.
    for (int i = 0; i < 4; ++i) put32le(out, 0);
    out.resize(size, '\0');
    return out;
}

std::string universal_binary(std::size_t slice_size) {
    std::string out;
    put32be(out, 0xcafebabe);
    // Two architecture entries follow: cputype, cpusubtype, offset, size and alignment 12, that is
    // 4,096 bytes.
    put32be(out, 2);
    const uint32_t first = 4096;
    // The second slice follows the first: with slice_size 20,480 they sit at 4,096 and 24,576, and
    // the file is 45,056 bytes.
    const uint32_t second = first + static_cast<uint32_t>(slice_size);
    for (auto [cpu, sub, offset] : {std::tuple{0x01000007u, 3u, first}, std::tuple{0x0100000cu, 0u, second}}) {
        put32be(out, cpu);
        put32be(out, sub);
        put32be(out, offset);
        put32be(out, static_cast<uint32_t>(slice_size));
        put32be(out, 12);
    }
    // The 48 header bytes are padded to the first slice's offset.
    out.resize(first, '\0');
    out += thin_binary(0x01000007, 3, slice_size);
    out += thin_binary(0x0100000c, 0, slice_size);
    return out;
}

std::string info_plist(const std::string& name, const std::string& identifier, const std::string& version,
                       const std::string& au_code, bool binary) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleName", plist_new_string(name.c_str()));
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier.c_str()));
    plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string(version.c_str()));
    plist_dict_set_item(dict, "CFBundleVersion", plist_new_string(version.c_str()));
    plist_dict_set_item(dict, "CFBundlePackageType", plist_new_string("BNDL"));
    plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string(name.c_str()));
    // Only bundles given a code get an AudioComponents entry, named CODE: name.
    if (!au_code.empty()) {
        plist_t component = plist_new_dict();
        plist_dict_set_item(component, "manufacturer", plist_new_string(au_code.c_str()));
        plist_dict_set_item(component, "name", plist_new_string((au_code + ": " + name).c_str()));
        plist_dict_set_item(component, "type", plist_new_string("aufx"));
        plist_t components = plist_new_array();
        plist_array_append_item(components, component);
        plist_dict_set_item(dict, "AudioComponents", components);
    }
    char* data = nullptr;
    uint32_t length = 0;
    // binary picks libplist's binary form over XML; the buffer libplist allocates is freed once
    // copied.
    if (binary) {
        plist_to_bin(dict, &data, &length);
    } else {
        plist_to_xml(dict, &data, &length);
    }
    std::string text(data, length);
    free(data);
    plist_free(dict);
    return text;
}

// Whether the catalogue's record `i` names product `i` of the library: under its exact key, or
// as a longer name that contains it.
bool names_a_library_product(std::size_t i, std::size_t library_size) {
    // Qualifies when i is below library_size / 3 + 1, about the product count, and i % 4 is 0, 1
    // or 2: with 300 bundles, records 0 to 2 qualify, 3 does not, none from 101 on.
    return i < library_size / 3 + 1 && (i % 2 == 0 || i % 4 == 1);
}

}  // namespace

GeneratedLibrary generate_library(const std::string& home, std::size_t bundle_count) {
    const std::array<std::pair<const char*, const char*>, 4> formats = {{
        {"/Library/Audio/Plug-Ins/Components", "component"},
        {"/Library/Audio/Plug-Ins/VST", "vst"},
        {"/Library/Audio/Plug-Ins/VST3", "vst3"},
        {"/Library/Application Support/Avid/Audio/Plug-Ins", "aaxplugin"},
    }};
    // Format folders come first, so each bundle folder below needs one mkdir.
    for (const auto& [folder, extension] : formats) make_dirs(home + folder);
    const std::string arm = thin_binary(0x0100000c, 0, 24 * 1024);
    const std::string intel = thin_binary(0x01000007, 3, 24 * 1024);
    const std::string universal = universal_binary(20 * 1024);
    const std::string resource(2048, 'r');

    GeneratedLibrary library;
    for (std::size_t i = 0; i < bundle_count; ++i) {
        // Most products come in several formats; spread them over the folders as installers do.
        const std::size_t product = i / 3;
        const auto& [folder, extension] = formats[i % formats.size()];
        const std::size_t maker = product % kLibraryMakers;
        const std::string name = product_name(product);
        const std::string identifier = fmt::format("com.{}.{}", maker_slug(maker), product);
        // Only Components bundles get a four-letter code from the maker: maker 27 gives Bbxq.
        const std::string au_code = i % formats.size() == 0 ? fmt::format("{:c}{:c}{:c}{:c}", 'A' + maker % 26,
                                                                          'a' + maker / 26 % 26, 'x', 'q')
                                                            : std::string();
        const std::string bundle = fmt::format("{}{}/{}.{}", home, folder, name, extension);
        make_dir(bundle);
        make_dir(bundle + "/Contents");
        make_dir(bundle + "/Contents/MacOS");
        make_dir(bundle + "/Contents/Resources");
        // Versions run over 1 to 7 and 0 to 9; even bundles get binary plists.
        write_all(bundle + "/Contents/Info.plist", info_plist(name, identifier, fmt::format("{}.{}.0", 1 + i % 7, i % 10),
                                                             au_code, i % 2 == 0));
        write_all(bundle + "/Contents/PkgInfo", "BNDL????");
        // Executables rotate with i % 3: universal, ARM, Intel.
        write_all(bundle + "/Contents/MacOS/" + name, i % 3 == 0 ? universal : (i % 3 == 1 ? arm : intel));
        for (int r = 0; r < 3; ++r) write_all(fmt::format("{}/Contents/Resources/res{}.bin", bundle, r), resource);
        library.bundles++;
        // Four folders and six files per bundle.
        library.files += 10;
    }
    return library;
}

std::size_t catalogued_bundles(std::size_t record_count, std::size_t library_size) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < library_size; ++i) {
        // As generate_library spreads the products over the formats. An Audio Unit names its
        // maker by a four-letter code, which no record's developer matches.
        const std::size_t product = i / 3;
        // Components bundles, i % 4 == 0, are the Audio Units. With 12 bundles and enough records,
        // products 0 to 2 qualify, 3 does not, and bundles 0, 4 and 8 drop out, leaving 6.
        const bool audio_unit = i % 4 == 0;
        if (!audio_unit && product < record_count && names_a_library_product(product, library_size)) ++count;
    }
    return count;
}

std::string generate_catalog(std::size_t record_count, std::size_t library_size) {
    Json records = Json::array();
    const std::string filler =
        "A carefully modelled processor with a clear interface, many presets, low CPU use and a sound that sits "
        "well in a mix. It offers sidechain input, oversampling, mid/side processing, a resizable window and "
        "detailed metering, and comes with a manual and a set of factory presets made by sound designers. ";
    for (std::size_t i = 0; i < record_count; ++i) {
        std::string name;
        std::string developer;
        // Even qualifying records repeat the product's exact name and maker: record i names
        // product i, so i % 140 is that product's maker.
        if (names_a_library_product(i, library_size) && i % 2 == 0) {
            // A product of the library, under the exact key of its name.
            name = product_name(i);
            developer = maker_name(i % kLibraryMakers);
        } else if (names_a_library_product(i, library_size)) {
            // A longer name than the library's, reached by containment (score 50).
            name = product_name(i) + " Pro";
            developer = maker_name(i % kLibraryMakers) + " Inc";
        } else {
            name = fmt::format("{} {} {}", kSyllables[i % 40], kProductWords[i % kProductWords.size()], i);
            // Developers come from maker_name indices 140 to 2,139, past the library's makers.
            developer = maker_name(kLibraryMakers + i % 2000);  // about 2,000 other companies
        }
        std::string key;
        for (char c : name) {
            // The key keeps only lowercased letters and digits: Verb Comp 1 Pro gives
            // verbcomp1pro.
            if (c >= 'A' && c <= 'Z') key.push_back(static_cast<char>(c - 'A' + 'a'));
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(c);
        }
        Json record = Json::object();
        record["n"] = name;
        record["k"] = key;
        record["d"] = developer;
        // Every third record is free; the others cost $19.99 to $198.99.
        record["p"] = i % 3 == 0 ? "Free" : fmt::format("${}.99", 19 + i % 180);
        record["u"] = "https://products.example/" + key;
        // A prefix of the doubled filler, 120 up to twice the filler's length less one characters,
        // so substr never runs past its end.
        record["b"] = (filler + filler).substr(0, 120 + (i * 37) % (2 * filler.size() - 120));
        records.push_back(std::move(record));
    }
    return to_compact_json(records);
}

}  // namespace vosterly::bench
