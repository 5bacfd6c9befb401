#pragma once
// The shell's own permission sets: what each permission identifier that a capability may name
// grants of the shell extensions' calls. A set either lists calls or includes other sets.
#include <string>
#include <string_view>
#include <vector>

namespace vosterly {

struct PermissionSet {
    std::string_view identifier;            // e.g. "dialog:default"
    std::vector<std::string_view> includes;  // other sets granted with this one
    std::vector<std::string_view> commands;  // extension calls, e.g. "dialog.open"
};

const std::vector<PermissionSet>& shell_permission_sets();

// Every call a permission identifier grants, its included sets resolved. Throws
// std::runtime_error for an identifier the shell does not define.
std::vector<std::string> resolve_permission(std::string_view identifier);

// The identifiers of the sets that list `command` directly (for refusal messages).
std::vector<std::string> permissions_listing(std::string_view command);

}  // namespace vosterly
