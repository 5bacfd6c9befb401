#include "reports/library_reports.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "database/plugin_enums.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "text/unicode_text.hpp"

namespace vosterly {
namespace {

constexpr std::size_t kLargestListed = 20;

uint64_t size_of(const Plugin& plugin) { return plugin.file_size.value_or(0); }

// Entries keyed by text, in the order their key first occurred.
template <typename Value>
class FirstSeenMap {
public:
    Value& at(const std::string& key) {
        auto [it, fresh] = index_.try_emplace(key, entries_.size());
        if (fresh) entries_.emplace_back(key, Value{});
        return entries_[it->second].second;
    }
    std::vector<std::pair<std::string, Value>>& entries() { return entries_; }

private:
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::pair<std::string, Value>> entries_;
};

CommandResult with_plugin_list(Json (*report)(const std::vector<Plugin>&)) {
    auto listed = get_or_scan_plugins();
    if (!listed) return std::unexpected(listed.error());
    return report(listed->plugins);
}

}  // namespace

const char* suggested_folder(PluginFormat format) {
    switch (format) {
        case PluginFormat::AU: return "/Library/Audio/Plug-Ins/Components";
        case PluginFormat::VST: return "/Library/Audio/Plug-Ins/VST";
        case PluginFormat::VST3: return "/Library/Audio/Plug-Ins/VST3";
        case PluginFormat::AAX: return "/Library/Application Support/Avid/Audio/Plug-Ins";
    }
    return "/Library/Audio/Plug-Ins/VST3";
}

Json non_standard_plugins_report(const std::vector<Plugin>& plugins) {
    Json listed = Json::array();
    for (const Plugin& plugin : plugins) {
        if (plugin.is_standard_location) continue;
        Json entry = Json::object();
        entry["id"] = plugin.id;
        entry["name"] = plugin.name;
        entry["path"] = plugin.path;
        entry["format"] = format_text(plugin.format);
        entry["suggested_path"] = suggested_folder(plugin.format);
        listed.push_back(std::move(entry));
    }
    return listed;
}

Json disk_usage_report(const std::vector<Plugin>& plugins) {
    struct VendorTotal {
        uint64_t size = 0;
        uint64_t count = 0;
    };
    uint64_t total = 0;
    FirstSeenMap<uint64_t> by_format;
    FirstSeenMap<VendorTotal> by_vendor;
    for (const Plugin& plugin : plugins) {
        total += size_of(plugin);
        by_format.at(format_text(plugin.format)) += size_of(plugin);
        VendorTotal& vendor = by_vendor.at(plugin.manufacturer);
        vendor.size += size_of(plugin);
        vendor.count += 1;
    }

    Json formats = Json::object();
    for (const auto& [format, size] : by_format.entries()) formats[format] = size;

    auto& vendors = by_vendor.entries();
    std::stable_sort(vendors.begin(), vendors.end(),
                     [](const auto& a, const auto& b) { return a.second.size > b.second.size; });
    Json vendor_list = Json::array();
    for (const auto& [name, totals] : vendors) {
        Json entry = Json::object();
        entry["vendor"] = name;
        entry["size"] = totals.size;
        entry["count"] = totals.count;
        vendor_list.push_back(std::move(entry));
    }

    std::vector<const Plugin*> by_size;
    by_size.reserve(plugins.size());
    for (const Plugin& plugin : plugins) by_size.push_back(&plugin);
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](const Plugin* a, const Plugin* b) { return size_of(*a) > size_of(*b); });
    if (by_size.size() > kLargestListed) by_size.resize(kLargestListed);
    Json largest = Json::array();
    for (const Plugin* plugin : by_size) {
        Json entry = Json::object();
        entry["id"] = plugin->id;
        entry["name"] = plugin->name;
        entry["manufacturer"] = plugin->manufacturer;
        entry["format"] = format_text(plugin->format);
        entry["size"] = size_of(*plugin);
        largest.push_back(std::move(entry));
    }

    Json usage = Json::object();
    usage["total_size"] = total;
    usage["by_format"] = std::move(formats);
    usage["by_vendor"] = std::move(vendor_list);
    usage["largest_plugins"] = std::move(largest);
    return usage;
}

Json format_coverage_report(const std::vector<Plugin>& plugins) {
    uint64_t counts[4] = {0, 0, 0, 0};  // AU, VST, VST3, AAX
    uint64_t apple_silicon = 0, intel = 0, universal = 0, unknown = 0;
    struct Product {
        const Plugin* first = nullptr;
        std::vector<std::string> formats;
    };
    FirstSeenMap<Product> products;
    for (const Plugin& plugin : plugins) {
        counts[static_cast<int>(plugin.format)] += 1;
        switch (plugin.architecture.value_or(Architecture::Unknown)) {
            case Architecture::AppleSilicon: ++apple_silicon; break;
            case Architecture::Intel: ++intel; break;
            case Architecture::Universal: ++universal; break;
            case Architecture::Unknown: ++unknown; break;
        }
        // The name's length in front keeps ("ab", "c") apart from ("a", "bc").
        const std::string name = unicode_lower(plugin.name);
        Product& product = products.at(std::to_string(name.size()) + ':' + name + unicode_lower(plugin.manufacturer));
        if (product.first == nullptr) product.first = &plugin;
        product.formats.emplace_back(format_text(plugin.format));
    }

    Json multi = Json::array();
    Json single = Json::array();
    for (auto& [key, product] : products.entries()) {
        Json entry = Json::object();
        entry["name"] = product.first->name;
        entry["manufacturer"] = product.first->manufacturer;
        if (product.formats.size() > 1) {
            std::sort(product.formats.begin(), product.formats.end());
            product.formats.erase(std::unique(product.formats.begin(), product.formats.end()), product.formats.end());
            entry["formats"] = product.formats;
            multi.push_back(std::move(entry));
        } else {
            entry["format"] = product.formats.front();
            single.push_back(std::move(entry));
        }
    }

    Json architectures = Json::object();
    architectures["apple_silicon"] = apple_silicon;
    architectures["intel_only"] = intel;
    architectures["universal"] = universal;
    architectures["unknown"] = unknown;

    Json coverage = Json::object();
    coverage["au_count"] = counts[static_cast<int>(PluginFormat::AU)];
    coverage["vst_count"] = counts[static_cast<int>(PluginFormat::VST)];
    coverage["vst3_count"] = counts[static_cast<int>(PluginFormat::VST3)];
    coverage["aax_count"] = counts[static_cast<int>(PluginFormat::AAX)];
    coverage["multi_format"] = std::move(multi);
    coverage["single_format"] = std::move(single);
    coverage["architecture_stats"] = std::move(architectures);
    return coverage;
}

CommandResult find_non_standard_plugins() { return with_plugin_list(non_standard_plugins_report); }
CommandResult get_disk_usage() { return with_plugin_list(disk_usage_report); }
CommandResult get_format_coverage() { return with_plugin_list(format_coverage_report); }

}  // namespace vosterly
