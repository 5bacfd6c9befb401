#pragma once
// The one text form of every time the database stores: RFC 3339 in UTC, the offset written
// "+00:00", fractional seconds only when they are not zero, and then with 3, 6 or 9 digits.
#include <chrono>
#include <string>

namespace vosterly {

std::string format_db_timestamp(std::chrono::system_clock::time_point when);

// The current time in that form.
std::string db_timestamp_now();

}  // namespace vosterly
