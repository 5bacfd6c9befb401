#pragma once
// Turns one plug-in bundle (or single-file VST / VST3 plug-in) into a Plugin record. The
// readers never fail: every value that cannot be read falls back to a default. They touch
// neither the database nor the catalogue, and write no diagnostics.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "records/records.hpp"

namespace vosterly {

Plugin parse_au_bundle(const std::string& path);
Plugin parse_vst3_bundle(const std::string& path);
Plugin parse_aax_bundle(const std::string& path);

// What a folder walk learnt about a bundle folder while walking through it, so the reader need
// not list the bundle's folders a second time: the bundle's size as bundle_size measures it,
// and whether the walk listed "Contents/MacOS" as a folder of its own (not through a link)
// with, if so, the first regular file in it in listing order.
struct WalkedBundle {
    std::expected<uint64_t, std::string> size = 0;
    bool executables_listed = false;
    std::optional<std::string> executable;
};

// The reader of `format`. `walked`, when given, must describe the tree under `path` as it is,
// and the caller must have called tzset since the time zone last changed.
Plugin parse_plugin_bundle(const std::string& path, PluginFormat format, const WalkedBundle* walked = nullptr);

// Total bytes of the regular files under the path (the path itself when it is a file).
// Symbolic links below the path are not followed and add nothing; a path that is itself a
// link is followed. Unreadable folders are skipped; a file whose status cannot be read makes
// the whole answer that error.
std::expected<uint64_t, std::string> bundle_size(const std::string& path);

// Local wall-clock time as "%Y-%m-%d %H:%M", following the TZ variable as it is now.
std::string format_modified_date(std::chrono::system_clock::time_point when);

}  // namespace vosterly
