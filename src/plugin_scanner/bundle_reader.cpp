#include "plugin_scanner/bundle_reader.hpp"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/directory_walk.hpp"
#include "plugin_scanner/architecture.hpp"
#include "plugin_scanner/info_plist.hpp"
#include "plugin_scanner/plugin_folders.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "text/path_text.hpp"
#include "text/utf8.hpp"

namespace vosterly {
namespace {

struct NamedFields {
    std::string name;
    std::string manufacturer;
    std::string version;
    std::optional<std::string> bundle_id;
};

// The file stem as text, or nothing when the path names nothing or the stem is not UTF-8.
std::optional<std::string> stem_text(const std::string& path) {
    auto stem = file_stem(path);
    if (!stem || !is_valid_utf8(*stem)) return std::nullopt;
    return std::string(*stem);
}

// The part of a reverse-DNS identifier that names the maker: between the first and the
// second dot ("com.acme.Synth" gives "acme").
std::optional<std::string> maker_from_identifier(const std::string& identifier) {
    const std::size_t first = identifier.find('.');
    if (first == std::string::npos) return std::nullopt;
    const std::size_t second = identifier.find('.', first + 1);
    if (second == std::string::npos) return identifier.substr(first + 1);
    return identifier.substr(first + 1, second - first - 1);
}

NamedFields info_plist_fields(const std::string& path, PluginFormat format) {
    std::optional<BundleInfo> info = read_bundle_info(join_path(path, "Contents/Info.plist"));
    if (!info) info.emplace();
    NamedFields fields;
    if (info->name) {
        fields.name = *info->name;
    } else {
        fields.name = stem_text(path).value_or("Unknown");
    }
    if (format == PluginFormat::AU && info->au_manufacturer) {
        fields.manufacturer = *info->au_manufacturer;
    } else if (auto maker = info->identifier ? maker_from_identifier(*info->identifier) : std::nullopt) {
        fields.manufacturer = *maker;
    } else {
        fields.manufacturer = "Unknown";
    }
    fields.version = info->short_version.value_or("1.0");
    fields.bundle_id = info->identifier;
    return fields;
}

bool is_numeric(UChar32 c) {
    const int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A single plug-in file carries no Info.plist: its name is split into a name and a trailing
// version word ("Kontakt 5"), and two well-known makers are recognised by name.
NamedFields single_file_fields(const std::string& path) {
    NamedFields fields;
    const std::string stem = stem_text(path).value_or("Unknown");

    std::vector<std::string_view> words;
    const auto* s = reinterpret_cast<const uint8_t*>(stem.data());
    const int32_t length = static_cast<int32_t>(stem.size());
    int32_t i = 0;
    int32_t word_start = -1;
    while (i < length) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        const bool blank = c >= 0 && u_isUWhiteSpace(c);
        if (blank && word_start >= 0) {
            words.push_back(std::string_view(stem).substr(word_start, at - word_start));
            word_start = -1;
        } else if (!blank && word_start < 0) {
            word_start = at;
        }
    }
    if (word_start >= 0) words.push_back(std::string_view(stem).substr(word_start));

    bool split = false;
    if (words.size() >= 2) {
        const std::string_view last = words.back();
        int32_t j = 0;
        UChar32 first;
        U8_NEXT(reinterpret_cast<const uint8_t*>(last.data()), j, static_cast<int32_t>(last.size()), first);
        split = first >= 0 && is_numeric(first);
    }
    if (split) {
        for (std::size_t w = 0; w + 1 < words.size(); ++w) {
            if (w > 0) fields.name.push_back(' ');
            fields.name += words[w];
        }
        fields.version = std::string(words.back());
    } else {
        fields.name = stem;
        fields.version = "1.0";
    }
    if (stem.find("Kontakt") != std::string::npos) {
        fields.manufacturer = "Native Instruments";
    } else if (stem.find("Waves") != std::string::npos) {
        fields.manufacturer = "Waves";
    } else {
        fields.manufacturer = "Unknown";
    }
    return fields;
}

// The minute of a time in whole seconds, as local wall-clock text (empty when the year does
// not fit the calendar's fields). A file's own time is
// formatted from its seconds directly: the system clock counts nanoseconds and overflows
// past the year 2262, which a damaged or odd file's time may well lie beyond. The time zone
// is the one the last tzset looked up.
std::string local_minute_text(std::time_t seconds) {
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return {};
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, n);
}

// detect_architecture from what the walk listed. A "Contents/MacOS" that the walk did not list
// (missing, or a link, which the walk does not follow) is looked at on disk as usual.
Architecture walked_architecture(const std::string& path, const WalkedBundle& walked) {
    if (!walked.executables_listed) return detect_architecture(path);
    if (!walked.executable) return Architecture::Unknown;
    return architecture_of_binary(*walked.executable);
}

}  // namespace

std::expected<uint64_t, std::string> bundle_size(const std::string& path) {
    uint64_t total = 0;
    std::optional<std::string> failure;
    bool first = true;
    walk_directory_tree(path, [&](const WalkEntry& entry) {
        const bool is_start = std::exchange(first, false);
        if (failure || entry.kind != EntryKind::Regular) return;
        struct stat st;
        const int rc = is_start ? ::stat(entry.path.c_str(), &st) : ::lstat(entry.path.c_str(), &st);
        if (rc != 0) {
            failure = std::system_category().message(errno);
            return;
        }
        total += static_cast<uint64_t>(st.st_size);
    });
    if (failure) return std::unexpected(*failure);
    return total;
}

std::string format_modified_date(std::chrono::system_clock::time_point when) {
    ::tzset();
    return local_minute_text(std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when)));
}

Plugin parse_plugin_bundle(const std::string& path, PluginFormat format, const WalkedBundle* walked) {
    struct stat st;
    const bool have_status = ::stat(path.c_str(), &st) == 0;
    const bool may_be_single_file = format == PluginFormat::VST || format == PluginFormat::VST3;
    const bool single_file = may_be_single_file && !(have_status && S_ISDIR(st.st_mode));

    NamedFields fields = single_file ? single_file_fields(path) : info_plist_fields(path, format);

    Plugin plugin;
    plugin.name = std::move(fields.name);
    plugin.manufacturer = std::move(fields.manufacturer);
    plugin.version = std::move(fields.version);
    plugin.format = format;
    plugin.path = path_to_text(path);
    plugin.enabled = !plugin.path.ends_with(".disabled");
    if (single_file) {
        if (have_status) plugin.file_size = static_cast<uint64_t>(st.st_size);
    } else if (auto size = walked && have_status && S_ISDIR(st.st_mode) ? walked->size : bundle_size(path)) {
        plugin.file_size = *size;
    }
    if (have_status) {
        // The zone is looked up for each bundle read on its own; a walk's readings use the
        // one looked up when the walk began (it takes a lock and a status call each time).
        if (walked == nullptr) ::tzset();
        // Empty only for a time no calendar year can hold: no date then.
        if (std::string date = local_minute_text(st.st_mtim.tv_sec); !date.empty()) plugin.modified_date = std::move(date);
    }
    plugin.bundle_id = std::move(fields.bundle_id);
    if (single_file) {
        plugin.architecture = Architecture::Unknown;
    } else if (walked && have_status && S_ISDIR(st.st_mode)) {
        plugin.architecture = walked_architecture(path, *walked);
    } else {
        plugin.architecture = detect_architecture(path);
    }
    plugin.is_standard_location = is_in_standard_folder(path);
    plugin.id = make_plugin_id(plugin.path);
    return plugin;
}

Plugin parse_au_bundle(const std::string& path) { return parse_plugin_bundle(path, PluginFormat::AU); }
Plugin parse_vst3_bundle(const std::string& path) { return parse_plugin_bundle(path, PluginFormat::VST3); }
Plugin parse_aax_bundle(const std::string& path) { return parse_plugin_bundle(path, PluginFormat::AAX); }

}  // namespace vosterly
