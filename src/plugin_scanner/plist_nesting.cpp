#include "plugin_scanner/plist_nesting.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace vosterly {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A tag whose name begins with "array" or "dict" is counted as opening a level unless it
// closes itself ("<array/>"); only an exact closing tag gives the level back. Counting too
// much only makes an odd file unreadable, never lets a deep one through.
bool xml_nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        if (rest.starts_with('/')) {
            const std::string_view name = rest.substr(1);
            for (std::string_view container : {std::string_view("array"), std::string_view("dict")}) {
                if (name.starts_with(container) && name.size() > container.size() &&
                    (name[container.size()] == '>' || is_blank(name[container.size()]))) {
                    if (depth > 0) --depth;
                }
            }
            continue;
        }
        if (!rest.starts_with("array") && !rest.starts_with("dict")) continue;
        const std::size_t end = rest.find('>');
        if (end != std::string_view::npos && end > 0 && rest[end - 1] == '/') continue;  // <array/>
        if (++depth > limit) return false;
    }
    return true;
}

uint64_t read_be(std::string_view data, std::size_t at, std::size_t size) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
}

// The binary form: a table of object offsets and a trailer naming the top object. Arrays
// (0xA), sets (0xC) and dictionaries (0xD) list the objects inside them by reference.
bool binary_nesting_within(std::string_view data, std::size_t limit) {
    constexpr std::size_t kHeader = 8, kTrailer = 32;
    if (data.size() < kHeader + kTrailer) return false;
    const std::size_t trailer = data.size() - kTrailer;
    const std::size_t offset_size = static_cast<unsigned char>(data[trailer + 6]);
    const std::size_t ref_size = static_cast<unsigned char>(data[trailer + 7]);
    const uint64_t objects = read_be(data, trailer + 8, 8);
    const uint64_t top = read_be(data, trailer + 16, 8);
    const uint64_t table = read_be(data, trailer + 24, 8);
    if (offset_size < 1 || offset_size > 8 || ref_size < 1 || ref_size > 8) return false;
    if (objects == 0 || top >= objects || table > trailer || (trailer - table) / offset_size < objects) return false;

    auto offset_of = [&](uint64_t object) -> std::optional<std::size_t> {
        const uint64_t offset = read_be(data, static_cast<std::size_t>(table + object * offset_size), offset_size);
        if (offset < kHeader || offset >= table) return std::nullopt;
        return static_cast<std::size_t>(offset);
    };
    // The references inside an object: none for a scalar; fails when cut short.
    struct Children {
        bool ok = true;
        bool container = false;
        std::size_t first = 0, count = 0;
    };
    auto children_of = [&](uint64_t object) -> Children {
        const auto at = offset_of(object);
        if (!at) return {false};
        const unsigned char marker = static_cast<unsigned char>(data[*at]);
        const unsigned kind = marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) return {};
        std::size_t position = *at + 1;
        uint64_t count = marker & 0x0F;
        if (count == 0x0F) {
            if (position >= table) return {false};
            const unsigned char int_marker = static_cast<unsigned char>(data[position]);
            const std::size_t int_size = std::size_t{1} << (int_marker & 0x0F);
            if ((int_marker >> 4) != 0x1 || int_size > 8 || position + 1 + int_size > table) return {false};
            count = read_be(data, position + 1, int_size);
            position += 1 + int_size;
        }
        if (kind == 0xD) {
            if (count > (table - position) / 2) return {false};
            count *= 2;  // the keys' references, then the values'
        }
        if (count > (table - position) / ref_size) return {false};
        return {true, true, position, static_cast<std::size_t>(count)};
    };

    // The containers on the longest path from the top object, walked without recursion; each
    // object is measured once (objects may be shared).
    enum : uint8_t { kUnseen, kOpen, kDone };
    std::vector<uint8_t> state(static_cast<std::size_t>(objects), kUnseen);
    std::vector<uint32_t> height(static_cast<std::size_t>(objects), 0);  // bounded by the limit
    struct Frame {
        uint64_t object;
        Children children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto ref_at = [&](const Children& c, std::size_t i) { return read_be(data, c.first + i * ref_size, ref_size); };
    // Opens a container on the stack; a scalar is measured at once.
    auto enter = [&](uint64_t object) {
        Children children = children_of(object);
        if (!children.ok) return false;
        if (!children.container) {
            state[object] = kDone;
            return true;
        }
        state[object] = kOpen;
        stack.push_back({object, children});
        return stack.size() <= limit;
    };
    if (!enter(top)) return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.count) {
            uint32_t tallest = 0;
            for (std::size_t i = 0; i < frame.children.count; ++i)
                tallest = std::max(tallest, height[ref_at(frame.children, i)]);
            height[frame.object] = tallest + 1;
            state[frame.object] = kDone;
            stack.pop_back();
            continue;
        }
        const uint64_t child = ref_at(frame.children, frame.next++);
        if (child >= objects || state[child] == kOpen) return false;  // out of range, or a cycle
        if (state[child] == kDone) {
            if (stack.size() + height[child] > limit) return false;
            continue;
        }
        if (!enter(child)) return false;
    }
    return true;
}

}  // namespace

bool plist_nesting_within(std::string_view data, std::size_t limit) {
    if (data.starts_with("bplist00")) return binary_nesting_within(data, limit);
    return xml_nesting_within(data, limit);
}

}  // namespace vosterly
