#pragma once
// The secret a start of the loopback host prints in its address and demands on every call.
#include <expected>
#include <string>

namespace vosterly::serve {

// 32 random bytes from the system's generator, as 64 lower-case hexadecimal digits.
std::expected<std::string, std::string> new_access_token();

}  // namespace vosterly::serve
