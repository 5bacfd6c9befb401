#pragma once
// The window's opener: hands mail, telephone and web addresses to the desktop's default
// program (xdg-open), never anything else.
#include <expected>
#include <string>

#include "app_shell/shell.hpp"

namespace vosterly::window {

// Checks the address rule, then starts the desktop's opener on the address.
std::expected<void, std::string> open_address(const std::string& address);

// shell.open for the page; the extension's other calls are never granted and answer not found.
ExtensionHandler desktop_open_extension();

}  // namespace vosterly::window
