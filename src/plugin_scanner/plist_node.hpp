#pragma once
// An owning handle for a libplist node; freeing the top node frees everything inside it.
#include <plist/plist.h>

#include <memory>

namespace vosterly {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

}  // namespace vosterly
