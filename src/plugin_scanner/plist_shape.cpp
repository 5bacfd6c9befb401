#include "plugin_scanner/plist_shape.hpp"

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

// Sums that stop growing past what any limit could allow, so no count can wrap.
uint64_t capped_sum(uint64_t a, uint64_t b) {
    constexpr uint64_t cap = uint64_t{1} << 62;
    return std::min(cap, std::min(cap, a) + std::min(cap, b));
}

// The binary form: a table of object offsets and a trailer naming the top object. Arrays
// (0xA), sets (0xC) and dictionaries (0xD) list the objects inside them by reference; data
// (0x4), ASCII (0x5) and UTF-16 strings (0x6) carry their bytes.
bool binary_within_limits(std::string_view data, const PlistLimits& limits) {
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
    // A writer lists only objects the top one reaches, so a table longer than the object limit
    // is over it already (and the measures below stay small).
    if (objects > limits.objects) return false;

    auto offset_of = [&](uint64_t object) -> std::optional<std::size_t> {
        const uint64_t offset = read_be(data, static_cast<std::size_t>(table + object * offset_size), offset_size);
        if (offset < kHeader || offset >= table) return std::nullopt;
        return static_cast<std::size_t>(offset);
    };
    // What one object holds: references for a container, bytes for a string or data; fails
    // when cut short.
    struct Contents {
        bool ok = true;
        bool container = false;
        std::size_t first = 0, count = 0;
        uint64_t bytes = 0;
    };
    auto contents_of = [&](uint64_t object) -> Contents {
        const auto at = offset_of(object);
        if (!at) return {false};
        const unsigned char marker = static_cast<unsigned char>(data[*at]);
        const unsigned kind = marker >> 4;
        const bool container = kind == 0xA || kind == 0xC || kind == 0xD;
        if (!container && kind != 0x4 && kind != 0x5 && kind != 0x6) return {};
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
        if (!container) {
            // The reader refuses a count past the end of the file; past any limit is enough here.
            const uint64_t bytes = kind == 0x6 ? capped_sum(count, count) : count;
            return {true, false, 0, 0, bytes};
        }
        if (kind == 0xD) {
            if (count > (table - position) / 2) return {false};
            count *= 2;  // the keys' references, then the values'
        }
        if (count > (table - position) / ref_size) return {false};
        return {true, true, position, static_cast<std::size_t>(count), 0};
    };

    // Walked without recursion from the top object; each object is measured once, and what a
    // shared one builds is added once for every reference to it.
    struct Measure {
        uint32_t height = 0;  // containers on the longest path down, bounded by the depth limit
        uint64_t objects = 0;
        uint64_t bytes = 0;
    };
    enum : uint8_t { kUnseen, kOpen, kDone };
    std::vector<uint8_t> state(static_cast<std::size_t>(objects), kUnseen);
    std::vector<Measure> measure(static_cast<std::size_t>(objects));
    struct Frame {
        uint64_t object;
        Contents contents;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto ref_at = [&](const Contents& c, std::size_t i) { return read_be(data, c.first + i * ref_size, ref_size); };
    auto within = [&](const Measure& m) { return m.objects <= limits.objects && m.bytes <= limits.bytes; };
    // Opens a container on the stack; anything else is measured at once.
    auto enter = [&](uint64_t object) {
        Contents contents = contents_of(object);
        if (!contents.ok) return false;
        if (!contents.container) {
            measure[object] = {0, 1, contents.bytes};
            state[object] = kDone;
            return within(measure[object]);
        }
        state[object] = kOpen;
        stack.push_back({object, contents});
        return stack.size() <= limits.depth;
    };
    if (!enter(top)) return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.contents.count) {
            Measure total{0, 1, 0};
            for (std::size_t i = 0; i < frame.contents.count; ++i) {
                const Measure& child = measure[ref_at(frame.contents, i)];
                total.height = std::max(total.height, child.height);
                total.objects = capped_sum(total.objects, child.objects);
                total.bytes = capped_sum(total.bytes, child.bytes);
            }
            ++total.height;
            if (!within(total)) return false;
            measure[frame.object] = total;
            state[frame.object] = kDone;
            stack.pop_back();
            continue;
        }
        const uint64_t child = ref_at(frame.contents, frame.next++);
        if (child >= objects || state[child] == kOpen) return false;  // out of range, or a cycle
        if (state[child] == kDone) {
            if (stack.size() + measure[child].height > limits.depth) return false;
            continue;
        }
        if (!enter(child)) return false;
    }
    return true;
}

}  // namespace

bool plist_within_limits(std::string_view data, const PlistLimits& limits) {
    if (data.starts_with("bplist00")) return binary_within_limits(data, limits);
    return xml_nesting_within(data, limits.depth);
}

}  // namespace vosterly
