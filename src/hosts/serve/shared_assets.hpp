#pragma once
// The page's files as the loopback host sends them: one decompressed copy of a file, shared by
// every request reading it at the time, so that hundreds of clients fetching the page script at
// once (and reading it slowly, or not at all) hold one copy, not hundreds. A copy goes once no
// answer holds it, so nothing stays decompressed while nobody reads it.
#include <memory>
#include <string>
#include <string_view>

namespace vosterly::serve {

struct SharedAsset {
    std::string content_type;
    std::shared_ptr<const std::string> body;
};

// The file for a request path; nothing (a null body) for a path that is no page file.
SharedAsset shared_page_asset(std::string_view path);

}  // namespace vosterly::serve
