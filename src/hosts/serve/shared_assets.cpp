/*
 * Hands out one shared body per path. The map keeps only weak pointers, so a body lives while some
 * answer holds it, and the first request after that builds it again.
 */
#include "hosts/serve/shared_assets.hpp"

#include <map>
#include <mutex>

#include "app_shell/page_assets.hpp"

namespace vosterly::serve {

SharedAsset shared_page_asset(std::string_view path) {
    struct Held {
        std::string content_type;
        std::weak_ptr<const std::string> body;
    };
    static std::mutex mutex;
    static std::map<std::string, Held, std::less<>> held;
    std::lock_guard lock(mutex);
    if (auto found = held.find(path); found != held.end()) {
        // An entry whose body has gone is replaced below.
        if (auto body = found->second.body.lock()) return SharedAsset{found->second.content_type, std::move(body)};
    }
    auto asset = serve_page_asset(path);
    // A path serve_page_asset does not know gives a null body, and nothing is stored.
    if (!asset) return {};
    auto body = std::make_shared<const std::string>(std::move(asset->body));
    held.insert_or_assign(std::string(path), Held{asset->content_type, body});
    return SharedAsset{std::move(asset->content_type), std::move(body)};
}

}  // namespace vosterly::serve
