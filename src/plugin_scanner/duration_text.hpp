#pragma once
// Durations as diagnostic lines write them: a decimal number in the largest of the units
// s, ms, µs and ns in which the value is at least 1, fractional digits up to the last one
// that is not zero (2.5s, 340.25ms, 800ns).
#include <chrono>
#include <string>

namespace vosterly {

std::string duration_text(std::chrono::nanoseconds duration);

}  // namespace vosterly
