/*
 * Three reports read the scanned plug-in list and write compact JSON text directly, each in one or
 * two passes over the list. with_plugin_list fetches the cached or freshly scanned list and hands
 * it to a report function, returning a failure to get the list with its error text unchanged.
 * FirstSeenMap groups plug-ins by a text key while keeping the order in which keys first appear,
 * so format, vendor and product groups come out in list order unless sorted afterwards. Commas are
 * placed by a first flag or by the buffer's length.
 */
#include "reports/library_reports.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "database/plugin_enums.hpp"
#include "database/plugin_members_json.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "text/json_writer.hpp"
#include "text/unicode_text.hpp"

namespace vosterly {
namespace {

constexpr std::size_t kLargestListed = 20;

// An unknown size counts as 0 in every total and sort, so such plug-ins sink to the end of the
// largest list.
uint64_t size_of(const Plugin& plugin) { return plugin.file_size.value_or(0); }

// Entries keyed by text, in the order their key first occurred.
template <typename Value>
class FirstSeenMap {
public:
    Value& at(const std::string& key) {
        // The new entry's index is the vector's size before it is appended; try_emplace leaves an
        // existing key's index as it was.
        auto [it, fresh] = index_.try_emplace(key, entries_.size());
        if (fresh) entries_.emplace_back(key, Value{});
        // The reference points into the vector: a later call with a new key may grow it and
        // invalidate the reference, so callers finish with it before the next call.
        return entries_[it->second].second;
    }
    // Callers may reorder the entries, as disk_usage_report sorts vendors; the index then no
    // longer matches them, so at must not be called after that.
    std::vector<std::pair<std::string, Value>>& entries() { return entries_; }

private:
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::pair<std::string, Value>> entries_;
};

// The reports only read the list: they take the cached one as it is, without a copy, and
// write their answers straight to JSON text rather than build a value of every record first.
CommandResult with_plugin_list(std::string (*report)(const std::vector<Plugin>&)) {
    auto listed = get_or_scan_plugins_shared();
    if (!listed) return std::unexpected(listed.error());
    return RawJson{report((*listed)->plugins)};
}

}  // namespace

const char* suggested_folder(PluginFormat format) {
    switch (format) {
        case PluginFormat::AU: return "/Library/Audio/Plug-Ins/Components";
        case PluginFormat::VST: return "/Library/Audio/Plug-Ins/VST";
        case PluginFormat::VST3: return "/Library/Audio/Plug-Ins/VST3";
        case PluginFormat::AAX: return "/Library/Application Support/Avid/Audio/Plug-Ins";
    }
    // Reached only for a value outside the four named formats, which is pointed to the VST3
    // folder.
    return "/Library/Audio/Plug-Ins/VST3";
}

std::string non_standard_plugins_report(const std::vector<Plugin>& plugins) {
    std::string out = "[";
    for (const Plugin& plugin : plugins) {
        if (plugin.is_standard_location) continue;
        // Anything beyond the opening "[" means an object was already written, so a comma goes
        // first.
        if (out.size() > 1) out += ',';
        out += '{';
        append_plugin_members<PluginKey::id, PluginKey::name, PluginKey::path, PluginKey::format>(out, plugin);
        append_json_key(out += ',', "suggested_path");
        append_json_string(out, suggested_folder(plugin.format));
        out += '}';
    }
    out += ']';
    return out;
}

std::string disk_usage_report(const std::vector<Plugin>& plugins) {
    struct VendorTotal {
        uint64_t size = 0;
        uint64_t count = 0;
    };
    uint64_t total = 0;
    FirstSeenMap<uint64_t> by_format;
    FirstSeenMap<VendorTotal> by_vendor;
    for (const Plugin& plugin : plugins) {
        total += size_of(plugin);
        // Keyed by the format's text: formats appear in the order they first occur in the list,
        // and a format with no plug-ins is left out.
        by_format.at(format_text(plugin.format)) += size_of(plugin);
        VendorTotal& vendor = by_vendor.at(plugin.manufacturer);
        vendor.size += size_of(plugin);
        vendor.count += 1;
    }

    std::string out;
    append_json_key(out += '{', "total_size");
    append_json_number(out, total);
    append_json_key(out += ',', "by_format");
    out += '{';
    bool first = true;
    for (const auto& [format, size] : by_format.entries()) {
        if (!first) out += ',';
        first = false;
        append_json_key(out, format);
        append_json_number(out, size);
    }
    out += '}';

    auto& vendors = by_vendor.entries();
    std::stable_sort(vendors.begin(), vendors.end(),
                     [](const auto& a, const auto& b) { return a.second.size > b.second.size; });
    append_json_key(out += ',', "by_vendor");
    out += '[';
    first = true;
    for (const auto& [name, totals] : vendors) {
        if (!first) out += ',';
        first = false;
        append_json_key(out += '{', "vendor");
        append_json_string(out, name);
        append_json_key(out += ',', "size");
        append_json_number(out, totals.size);
        append_json_key(out += ',', "count");
        append_json_number(out, totals.count);
        out += '}';
    }
    out += ']';

    std::vector<const Plugin*> by_size;
    by_size.reserve(plugins.size());
    for (const Plugin& plugin : plugins) by_size.push_back(&plugin);
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](const Plugin* a, const Plugin* b) { return size_of(*a) > size_of(*b); });
    // Example: 25 plug-ins list the 20 largest; among equal sizes, such as several unknown ones,
    // list order decides who stays.
    if (by_size.size() > kLargestListed) by_size.resize(kLargestListed);
    append_json_key(out += ',', "largest_plugins");
    out += '[';
    first = true;
    for (const Plugin* plugin : by_size) {
        if (!first) out += ',';
        first = false;
        out += '{';
        append_plugin_members<PluginKey::id, PluginKey::name, PluginKey::manufacturer, PluginKey::format>(out, *plugin);
        // The size as a number, 0 when unknown, where the plug-in's own member would be null.
        append_json_key(out += ',', "size");
        append_json_number(out, size_of(*plugin));
        out += '}';
    }
    out += "]}";
    return out;
}

std::string format_coverage_report(const std::vector<Plugin>& plugins) {
    uint64_t counts[4] = {0, 0, 0, 0};  // AU, VST, VST3, AAX
    uint64_t apple_silicon = 0, intel = 0, universal = 0, unknown = 0;
    struct Product {
        const Plugin* first = nullptr;
        std::vector<PluginFormat> formats;
    };
    FirstSeenMap<Product> products;
    std::string key;
    for (const Plugin& plugin : plugins) {
        // Indexed by the enum's value; the four counts are read back below through the same casts.
        counts[static_cast<int>(plugin.format)] += 1;
        // A plug-in without a known architecture is counted as unknown.
        switch (plugin.architecture.value_or(Architecture::Unknown)) {
            case Architecture::AppleSilicon: ++apple_silicon; break;
            case Architecture::Intel: ++intel; break;
            case Architecture::Universal: ++universal; break;
            case Architecture::Unknown: ++unknown; break;
        }
        // The name's length in front keeps ("ab", "c") apart from ("a", "bc").
        const std::string name = unicode_lower(plugin.name);
        // ("ab", "c") gives "2:abc" and ("a", "bc") gives "1:abc"; the length is the lowered
        // name's size in bytes. The key buffer is reused across plug-ins.
        key = std::to_string(name.size());
        key += ':';
        key += name;
        key += unicode_lower(plugin.manufacturer);
        Product& product = products.at(key);
        // The product is written with the first plug-in's name and manufacturer as cased in the
        // list, whatever later copies use.
        if (product.first == nullptr) product.first = &plugin;
        product.formats.push_back(plugin.format);
    }

    std::string multi = "[";
    std::string single = "[";
    for (auto& [product_key, product] : products.entries()) {
        // Counts installs, not distinct formats: two VST3 copies of one product go to
        // multi_format, whose formats list then holds "VST3" once.
        std::string& out = product.formats.size() > 1 ? multi : single;
        if (out.size() > 1) out += ',';
        out += '{';
        append_plugin_members<PluginKey::name, PluginKey::manufacturer>(out, *product.first);
        if (product.formats.size() > 1) {
            // Ascending by the format's text, each once.
            std::vector<std::string_view> texts;
            for (PluginFormat format : product.formats) texts.emplace_back(format_text(format));
            std::sort(texts.begin(), texts.end());
            // unique only merges adjacent equal texts, hence the sort before it.
            texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
            append_json_key(out += ',', "formats");
            out += '[';
            for (std::size_t i = 0; i < texts.size(); ++i) {
                if (i > 0) out += ',';
                append_json_string(out, texts[i]);
            }
            // Closes both the formats array and the product object.
            out += "]}";
        } else {
            append_json_key(out += ',', "format");
            append_json_string(out, format_text(product.formats.front()));
            out += '}';
        }
    }
    multi += ']';
    single += ']';

    std::string out;
    append_json_key(out += '{', "au_count");
    append_json_number(out, counts[static_cast<int>(PluginFormat::AU)]);
    append_json_key(out += ',', "vst_count");
    append_json_number(out, counts[static_cast<int>(PluginFormat::VST)]);
    append_json_key(out += ',', "vst3_count");
    append_json_number(out, counts[static_cast<int>(PluginFormat::VST3)]);
    append_json_key(out += ',', "aax_count");
    append_json_number(out, counts[static_cast<int>(PluginFormat::AAX)]);
    append_json_key(out += ',', "multi_format");
    out += multi;
    append_json_key(out += ',', "single_format");
    out += single;
    append_json_key(out += ',', "architecture_stats");
    append_json_key(out += '{', "apple_silicon");
    append_json_number(out, apple_silicon);
    append_json_key(out += ',', "intel_only");
    append_json_number(out, intel);
    append_json_key(out += ',', "universal");
    append_json_number(out, universal);
    append_json_key(out += ',', "unknown");
    append_json_number(out, unknown);
    // Closes architecture_stats and then the outer object.
    out += "}}";
    return out;
}

// Each command fetches the list and runs one report over it.
CommandResult find_non_standard_plugins() { return with_plugin_list(non_standard_plugins_report); }
CommandResult get_disk_usage() { return with_plugin_list(disk_usage_report); }
CommandResult get_format_coverage() { return with_plugin_list(format_coverage_report); }

}  // namespace vosterly
