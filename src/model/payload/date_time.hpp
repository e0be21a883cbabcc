#pragma once
// An instant as whole seconds since the Unix epoch plus nanoseconds, in UTC.
//
// Not std::chrono::sys_time<nanoseconds>: its 64-bit count overflows outside the years 1677 to
// 2262, while texts from peers may name any year from 0000 to 9999 (and one beyond either end
// once an offset is applied).

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora::model {

struct DateTime {
    std::int64_t seconds = 0; // since 1970-01-01T00:00:00Z; negative before it
    std::uint32_t nanoseconds = 0; // 0 to 999,999,999
    friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

    static DateTime from_system_time(std::chrono::system_clock::time_point at);
};

// RFC 3339 in UTC with the suffix "Z": 2025-03-04T05:06:07Z, with a fraction of 3, 6 or 9
// digits only when the nanoseconds are not zero (as few as give the value exactly). A year
// outside 0000 to 9999 is written with its sign and at least four digits (-0001, +10000).
void append_rfc3339(std::string& out, const DateTime& at);
std::string rfc3339_text(const DateTime& at);

} // namespace velmora::model
