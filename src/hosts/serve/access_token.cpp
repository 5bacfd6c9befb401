/*
 * Makes the access token from the system's random device. A failed or short read returns an error
 * instead of a token.
 */
#include "hosts/serve/access_token.hpp"

#include <fstream>

namespace vosterly::serve {

std::expected<std::string, std::string> new_access_token() {
    std::ifstream source("/dev/urandom", std::ios::binary);
    unsigned char bytes[32];
    if (!source.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        return std::unexpected(std::string("cannot read /dev/urandom for the access token"));
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // The high nibble comes first, then the low nibble: byte 0xa7 gives "a7".
        token.push_back(digits[b >> 4]);
        token.push_back(digits[b & 0x0f]);
    }
    return token;
}

}  // namespace vosterly::serve
