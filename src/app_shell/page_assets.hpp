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

// The SHA-256 of the page script as a policy source expression ("'sha256-<base64>'"), for a
// content security policy that admits exactly that script.
std::string_view page_script_hash();

namespace detail {
// Written by the page build (ui/scripts/embed-assets.mjs): the assets ordered so that each
// one's path hashes to its own index, and the seed of that hash.
extern const PageAsset page_asset_table[];
extern const std::size_t page_asset_count;
extern const uint32_t page_asset_hash_seed;
extern const std::string_view page_script_hash_text;

// Index of the only table entry that can hold `path` (FNV-1a from the seed, high half
// folded into the low one, modulo the count).
std::size_t page_asset_slot(std::string_view path, uint32_t seed, std::size_t count);
}  // namespace detail

}  // namespace vosterly
