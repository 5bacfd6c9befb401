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
    std::tm utc{};
    gmtime_r(&secs, &utc);

    std::string fraction;
    if (nanos == 0) {
        // none
    } else if (nanos % 1'000'000 == 0) {
        fraction = fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
        fraction = fmt::format(".{:06}", nanos / 1'000);
    } else {
        fraction = fmt::format(".{:09}", nanos);
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
}

std::string db_timestamp_now() { return format_db_timestamp(std::chrono::system_clock::now()); }

}  // namespace vosterly
