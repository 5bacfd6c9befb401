#include "plugin_scanner/info_plist.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "plugin_scanner/path_text.hpp"
#include "plugin_scanner/plist_node.hpp"
#include "plugin_scanner/plist_shape.hpp"
#include "plugin_scanner/text_plist.hpp"

namespace vosterly {
namespace {

// Real Info.plist files are a few kilobytes; a file far beyond that is damaged or not an
// Info.plist at all, and reading it whole would only cost memory.
constexpr off_t kMaxInfoPlistBytes = 16 * 1024 * 1024;

// Real Info.plist files nest a handful of levels and hold tens to hundreds of objects and a
// few kilobytes of text. The readers descend one call per level, and the binary one copies a
// shared object for every reference to it; past these limits a file is treated as unreadable.
constexpr PlistLimits kInfoPlistLimits{
    .depth = 256,
    .objects = 100'000,
    .bytes = 2 * static_cast<uint64_t>(kMaxInfoPlistBytes),
};

// A string value as text. A string that is not valid UTF-8 makes the whole list unreadable,
// as a reader that insists on text would refuse the file.
struct StringValue {
    bool malformed = false;
    std::optional<std::string> text;
};

StringValue string_value(plist_t node) {
    StringValue value;
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return value;
    uint64_t length = 0;
    const char* data = plist_get_string_ptr(node, &length);
    if (data == nullptr) return value;
    std::string text(data, static_cast<std::size_t>(length));
    if (!is_valid_utf8(text)) {
        value.malformed = true;
        return value;
    }
    value.text = std::move(text);
    return value;
}

std::optional<std::string> read_small_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxInfoPlistBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    while (true) {
        if (have == data.size()) data.resize(data.size() + 4096);  // the file may have grown
        const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
        if (have > static_cast<std::size_t>(kMaxInfoPlistBytes)) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    data.resize(have);
    return data;
}

}  // namespace

std::optional<BundleInfo> parse_bundle_info(const std::string& data) {
    if (data.empty() || data.size() > static_cast<std::size_t>(kMaxInfoPlistBytes)) return std::nullopt;
    // The three forms of the platform's Info.plist files: binary and XML through libplist,
    // measured first since it trusts them, and the old text form through our own reader,
    // which keeps to the same limits as it reads.
    PlistNode root;
    const auto length = static_cast<uint32_t>(data.size());
    if (!looks_like_text_plist(data)) {
        if (!plist_within_limits(data, kInfoPlistLimits)) return std::nullopt;
        plist_t read = nullptr;
        if (data.starts_with("bplist00")) {
            plist_from_bin(data.data(), length, &read);
        } else {
            plist_from_xml(data.data(), length, &read);
        }
        root.reset(read);
    } else {
        root = plist_from_text(data, kInfoPlistLimits);
    }
    plist_t raw = root.get();
    if (raw == nullptr || plist_get_node_type(raw) != PLIST_DICT) return std::nullopt;

    BundleInfo info;
    bool malformed = false;
    auto take = [&](const char* key) {
        StringValue value = string_value(plist_dict_get_item(raw, key));
        malformed = malformed || value.malformed;
        return std::move(value.text);
    };
    info.name = take("CFBundleName");
    info.short_version = take("CFBundleShortVersionString");
    info.identifier = take("CFBundleIdentifier");

    plist_t components = plist_dict_get_item(raw, "AudioComponents");
    if (components != nullptr && plist_get_node_type(components) == PLIST_ARRAY &&
        plist_array_get_size(components) > 0) {
        plist_t first = plist_array_get_item(components, 0);
        if (first != nullptr && plist_get_node_type(first) == PLIST_DICT) {
            StringValue value = string_value(plist_dict_get_item(first, "manufacturer"));
            malformed = malformed || value.malformed;
            info.au_manufacturer = std::move(value.text);
        }
    }
    if (malformed) return std::nullopt;
    return info;
}

std::optional<BundleInfo> read_bundle_info(const std::string& plist_path) {
    auto data = read_small_file(plist_path);
    if (!data) return std::nullopt;
    return parse_bundle_info(*data);
}

}  // namespace vosterly
