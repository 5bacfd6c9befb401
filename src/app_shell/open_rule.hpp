#pragma once
// Which addresses the opener hands to the system: mail, telephone and web addresses only,
// so a page can never make the desktop open a file or start a program.
#include <expected>
#include <string>
#include <string_view>

#include "text/json.hpp"

namespace vosterly {

bool address_may_be_opened(std::string_view address);

// Nothing when the rule admits `address`, else the text the page is answered with.
std::expected<void, std::string> check_address_to_open(std::string_view address);

// The address a shell.open call names in its `path` member, once it is a text the rule
// admits; else the text the page is answered with.
std::expected<std::string, std::string> shell_open_address(const Json& args);

}  // namespace vosterly
