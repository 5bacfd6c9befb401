/*
 * Picks the largest unit in which the value is at least 1 and writes it through decimal(), or as
 * whole nanoseconds below a microsecond.
 */
#include "plugin_scanner/duration_text.hpp"

#include <fmt/format.h>

namespace vosterly {
namespace {

// `whole` units and `fraction` of a unit expressed in `fraction_digits` digits.
std::string decimal(uint64_t whole, uint64_t fraction, int fraction_digits, const char* unit) {
    std::string text = fmt::format("{}", whole);
    if (fraction != 0) {
        // Zero-padding to the unit's full width keeps leading zeros: 1,005,000,000 ns has fraction
        // 5,000,000, padded to "005000000" and trimmed to 1.005s.
        std::string digits = fmt::format("{:0{}}", fraction, fraction_digits);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text + unit;
}

}  // namespace

std::string duration_text(std::chrono::nanoseconds duration) {
    // A negative duration is written as 0ns.
    const uint64_t ns = duration.count() < 0 ? 0 : static_cast<uint64_t>(duration.count());
    if (ns >= 1'000'000'000) return decimal(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
    if (ns >= 1'000'000) return decimal(ns / 1'000'000, ns % 1'000'000, 6, "ms");
    if (ns >= 1'000) return decimal(ns / 1'000, ns % 1'000, 3, "\xC2\xB5s");
    return fmt::format("{}ns", ns);
}

}  // namespace vosterly
