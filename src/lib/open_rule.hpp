#pragma once
// Which addresses the opener hands to the system: mail, telephone and web addresses only,
// so a page can never make the desktop open a file or start a program.
#include <string_view>

namespace vosterly {

bool address_may_be_opened(std::string_view address);

}  // namespace vosterly
