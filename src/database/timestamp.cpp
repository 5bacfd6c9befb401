#include "database/timestamp.hpp"

#include <fmt/format.h>

#include <ctime>

namespace vosterly {

std::string format_db_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(when.time_since_epoch());
    auto whole = duration_cast<seconds>(since_epoch);
    auto nanos = (since_epoch - whole).count();
    if (nanos < 0) {  // floor towards the past for times before 1970
        nanos += 1'000'000'000;
        whole -= seconds(1);
    }
    const std::time_t secs = static_cast<std::time_t>(whole.count());
    // A scan stamps thousands of rows within the same second: the date and time of day are
    // worked out once per second and thread.
    thread_local std::time_t cached_secs = 0;
    thread_local std::string cached_text;
    if (cached_text.empty() || cached_secs != secs) {
        std::tm utc{};
        gmtime_r(&secs, &utc);
        cached_text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        cached_secs = secs;
    }

    std::string text = cached_text;
    if (nanos == 0) {
        // no fraction
    } else if (nanos % 1'000'000 == 0) {
        fmt::format_to(std::back_inserter(text), ".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
        fmt::format_to(std::back_inserter(text), ".{:06}", nanos / 1'000);
    } else {
        fmt::format_to(std::back_inserter(text), ".{:09}", nanos);
    }
    text += "+00:00";
    return text;
}

std::string db_timestamp_now() { return format_db_timestamp(std::chrono::system_clock::now()); }

}  // namespace vosterly
