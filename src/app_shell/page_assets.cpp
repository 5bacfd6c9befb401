#include "app_shell/page_assets.hpp"

#include <brotli/decode.h>

#include "platform/diagnostics.hpp"

namespace vosterly {

namespace detail {
std::size_t page_asset_slot(std::string_view path, uint32_t seed, std::size_t count) {
    uint32_t hash = 0x811c9dc5u ^ seed;
    for (unsigned char byte : path) {
        hash = (hash ^ byte) * 0x01000193u;
    }
    // The low bits of FNV-1a depend only on the low bits of the input; fold the high half in.
    return (hash ^ (hash >> 16)) % count;
}
}  // namespace detail

std::span<const PageAsset> page_assets() {
    return {detail::page_asset_table, detail::page_asset_count};
}

std::string_view page_script_hash() { return detail::page_script_hash_text; }

std::optional<ServedAsset> serve_page_asset(std::string_view path) {
    const PageAsset& asset = detail::page_asset_table[detail::page_asset_slot(
        path, detail::page_asset_hash_seed, detail::page_asset_count)];
    // The hash only picks the candidate; the key itself must match exactly.
    if (asset.path != path) return std::nullopt;

    ServedAsset served{std::string(asset.content_type), std::string(asset.plain_size, '\0')};
    std::size_t decoded_size = served.body.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        asset.compressed.size(), asset.compressed.data(), &decoded_size,
        reinterpret_cast<uint8_t*>(served.body.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.plain_size) {
        // Only a broken build can get here; say so rather than serve a truncated file.
        log_stderr("[ERROR] Embedded page asset " + std::string(path) + " does not decompress");
        return std::nullopt;
    }
    return served;
}

}  // namespace vosterly
