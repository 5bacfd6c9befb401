#pragma once
// The page's files, compiled into the program Brotli-compressed and decompressed anew on
// every request (nothing is cached decompressed).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vosterly {

struct PageAsset {
    std::string_view path;          // request path, e.g. "/index.html"
    std::string_view content_type;  // e.g. "text/html; charset=utf-8"
    std::span<const uint8_t> compressed;
    std::size_t plain_size;
};

struct ServedAsset {
    std::string content_type;
    std::string body;
};

std::span<const PageAsset> page_assets();

// The decompressed file for a request path, or nothing for any path that is not a key.
std::optional<ServedAsset> serve_page_asset(std::string_view path);

}  // namespace vosterly
