#include "model/payload/date_time.hpp"

#include <fmt/format.h>

namespace velmora::model {
namespace {

constexpr std::int64_t seconds_per_day = 86'400;

struct CivilDate {
    std::int64_t year;
    unsigned month; // 1 to 12
    unsigned day; // 1 to 31
};

// Days since 1970-01-01 to a proleptic Gregorian date, for every 64-bit day count (Howard
// Hinnant's civil_from_days, in 64 bits).
constexpr CivilDate civil_from_days(std::int64_t days)
{
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto day_of_era = static_cast<std::uint64_t>(days - era * 146'097);
    const std::uint64_t year_of_era
        = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::uint64_t month_index = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return { year, month, day };
}

constexpr std::int64_t floor_divide(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

static_assert(
    civil_from_days(0).year == 1970 && civil_from_days(0).month == 1 && civil_from_days(0).day == 1);
static_assert(
    civil_from_days(-1).year == 1969 && civil_from_days(-1).month == 12 && civil_from_days(-1).day == 31);
static_assert(civil_from_days(11'016).month == 2 && civil_from_days(11'016).day == 29); // 2000 is a leap year

} // namespace

DateTime DateTime::from_system_time(std::chrono::system_clock::time_point at)
{
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    const auto whole = std::chrono::floor<std::chrono::seconds>(since_epoch);
    return DateTime { whole.count(), static_cast<std::uint32_t>((since_epoch - whole).count()) };
}

void append_rfc3339(std::string& out, const DateTime& at)
{
    const std::int64_t days = floor_divide(at.seconds, seconds_per_day);
    // From the remainder, not from days * 86,400, which overflows near the ends of the range.
    std::int64_t second_of_day = at.seconds % seconds_per_day;
    if (second_of_day < 0) second_of_day += seconds_per_day;
    const CivilDate date = civil_from_days(days);

    auto sink = std::back_inserter(out);
    if (date.year < 0)
        fmt::format_to(sink, "-{:04}", -date.year);
    else if (date.year > 9999)
        fmt::format_to(sink, "+{}", date.year);
    else
        fmt::format_to(sink, "{:04}", date.year);
    fmt::format_to(sink, "-{:02}-{:02}T{:02}:{:02}:{:02}", date.month, date.day, second_of_day / 3600,
        second_of_day / 60 % 60, second_of_day % 60);

    const std::uint32_t nanos = at.nanoseconds % 1'000'000'000;
    if (nanos == 0) {
    } else if (nanos % 1'000'000 == 0) {
        fmt::format_to(sink, ".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
        fmt::format_to(sink, ".{:06}", nanos / 1'000);
    } else {
        fmt::format_to(sink, ".{:09}", nanos);
    }
    out.push_back('Z');
}

std::string rfc3339_text(const DateTime& at)
{
    std::string out;
    append_rfc3339(out, at);
    return out;
}

} // namespace velmora::model
