/*
 * Hashes a path text into a fixed id: eight-byte little-endian words are absorbed in order, a last
 * word carries the leftover bytes and the length, then three rounds and an XOR of the four state
 * words finish.
 */
#include "plugin_scanner/plugin_id.hpp"

#include <cstring>
#include <fmt/format.h>

namespace vosterly {
namespace {

// Valid only for b from 1 to 63, since zero would shift by 64.
constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0 = 0x736f6d6570736575ULL;
    uint64_t v1 = 0x646f72616e646f6dULL;
    uint64_t v2 = 0x6c7967656e657261ULL;
    uint64_t v3 = 0x7465646279746573ULL;

    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void absorb(uint64_t block) {
        v3 ^= block;
        round();
        v0 ^= block;
    }
};

uint64_t load_le64(const unsigned char* p) {
    uint64_t value = 0;
    // Byte 0 lands lowest, whatever the host's byte order.
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

}  // namespace

uint64_t siphash13(std::string_view message) {
    // Keys k0 = k1 = 0 leave the initial constants unchanged.
    SipState state;
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    const std::size_t length = message.size();
    std::size_t offset = 0;
    for (; offset + 8 <= length; offset += 8) state.absorb(load_le64(data + offset));

    // The last block: the remaining bytes, and the length modulo 256 in the top byte.
    unsigned char tail[8] = {};
    // Copies the 0 to 7 bytes left over; for example, 19 bytes leave 3 after two full blocks.
    std::memcpy(tail, data + offset, length - offset);
    tail[7] = static_cast<unsigned char>(length & 0xff);
    state.absorb(load_le64(tail));

    state.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::string make_plugin_id(std::string_view path_text) {
    std::string message;
    message.reserve(path_text.size() + 1);
    message.append(path_text);
    // This byte ends every message, so even an empty path hashes one byte.
    message.push_back('\xff');
    // Zero-padded, so a hash of 0x1f still gives sixteen digits.
    return fmt::format("{:016x}", siphash13(message));
}

}  // namespace vosterly
