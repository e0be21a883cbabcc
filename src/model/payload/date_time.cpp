#include "model/payload/date_time.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>
#include <optional>

namespace velmora::model {
namespace {

constexpr std::int64_t seconds_per_day = 86'400;
constexpr std::uint32_t nanoseconds_per_second = 1'000'000'000;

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

// The inverse: a proleptic Gregorian date to days since 1970-01-01, for the years the reader
// takes.
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<std::uint64_t>(year - era * 400);
    const std::uint64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::uint64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146'097 + static_cast<std::int64_t>(day_of_era) - 719'468;
}

constexpr bool is_leap_year(std::int64_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr unsigned days_in_month(std::int64_t year, unsigned month)
{
    constexpr unsigned lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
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
static_assert(days_from_civil(1970, 1, 1) == 0 && days_from_civil(2000, 2, 29) == 11'016);
static_assert(days_from_civil(0, 1, 1) == -719'528 && days_from_civil(-1, 12, 31) == -719'529);

// A pass over the text, one field at a time; every step reports the first fault it meets.
class Rfc3339Scanner {
public:
    explicit Rfc3339Scanner(std::string_view text)
        : m_text(text)
    {
    }

    bool at_end() const { return m_position == m_text.size(); }
    char peek() const { return m_text[m_position]; }
    void advance() { ++m_position; }

    // Unicode White_Space; the text is known to be UTF-8.
    void skip_white_space()
    {
        while (!at_end()) {
            std::size_t next = m_position;
            const auto scalar = decode_utf8_at(m_text, next);
            if (!scalar || !is_unicode_white_space(*scalar)) return;
            m_position = next;
        }
    }

    // White space, then `literal`.
    std::optional<DateTimeParseError> expect_after_space(char literal)
    {
        skip_white_space();
        return expect(literal);
    }

    std::optional<DateTimeParseError> expect(char literal)
    {
        if (at_end()) return DateTimeParseError::TooShort;
        if (peek() != literal) return DateTimeParseError::Invalid;
        advance();
        return std::nullopt;
    }

    // Exactly `count` ASCII digits.
    std::optional<DateTimeParseError> digits(unsigned count, std::uint64_t& value)
    {
        value = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (at_end()) return DateTimeParseError::TooShort;
            if (!is_digit(peek())) return DateTimeParseError::Invalid;
            value = value * 10 + static_cast<unsigned>(peek() - '0');
            advance();
        }
        return std::nullopt;
    }

    // Two digits in [low, high].
    std::optional<DateTimeParseError> field(unsigned low, unsigned high, unsigned& value)
    {
        std::uint64_t digits_value = 0;
        if (auto fault = digits(2, digits_value)) return fault;
        if (digits_value < low || digits_value > high) return DateTimeParseError::OutOfRange;
        value = static_cast<unsigned>(digits_value);
        return std::nullopt;
    }

    // Four digits, or a sign and four or more.
    std::optional<DateTimeParseError> year(std::int64_t& value)
    {
        // Six digits, as in ISO 8601's expanded years: far beyond any clock, and small enough
        // that no later arithmetic on a peer's time comes near the ends of 64 bits.
        constexpr unsigned max_signed_digits = 6;
        if (at_end()) return DateTimeParseError::TooShort;
        if (peek() != '+' && peek() != '-') {
            std::uint64_t digits_value = 0;
            if (auto fault = digits(4, digits_value)) return fault;
            value = static_cast<std::int64_t>(digits_value);
            return std::nullopt;
        }
        const bool negative = peek() == '-';
        advance();
        std::uint64_t digits_value = 0;
        if (auto fault = digits(4, digits_value)) return fault;
        unsigned count = 4;
        while (!at_end() && is_digit(peek())) {
            if (++count > max_signed_digits) return DateTimeParseError::OutOfRange;
            digits_value = digits_value * 10 + static_cast<unsigned>(peek() - '0');
            advance();
        }
        value = negative ? -static_cast<std::int64_t>(digits_value) : static_cast<std::int64_t>(digits_value);
        return std::nullopt;
    }

    // After ".": one digit or more; the first nine give the nanoseconds.
    std::optional<DateTimeParseError> fraction(std::uint32_t& nanoseconds)
    {
        if (at_end()) return DateTimeParseError::TooShort;
        if (!is_digit(peek())) return DateTimeParseError::Invalid;
        std::uint32_t scale = nanoseconds_per_second;
        nanoseconds = 0;
        while (!at_end() && is_digit(peek())) {
            if (scale > 1) {
                scale /= 10;
                nanoseconds += static_cast<std::uint32_t>(peek() - '0') * scale;
            }
            advance();
        }
        return std::nullopt;
    }

    // "Z", "z", "UTC" in any case, or +hh[:]mm / -hh[:]mm; the offset east of UTC in seconds.
    std::optional<DateTimeParseError> offset(std::int64_t& seconds_east)
    {
        if (at_end()) return DateTimeParseError::TooShort;
        const char first = peek();
        if (first == 'Z' || first == 'z') {
            advance();
            seconds_east = 0;
            return std::nullopt;
        }
        if (first == 'U' || first == 'u') {
            advance();
            for (char letter : std::string_view("tc")) {
                if (at_end()) return DateTimeParseError::TooShort;
                if ((peek() | 0x20) != letter) return DateTimeParseError::Invalid;
                advance();
            }
            seconds_east = 0;
            return std::nullopt;
        }
        if (first != '+' && first != '-') return DateTimeParseError::Invalid;
        advance();
        unsigned hours = 0;
        unsigned minutes = 0;
        if (auto fault = field(0, 23, hours)) return fault;
        // The colon is optional; white space may stand before it as before any other colon.
        const std::size_t after_hours = m_position;
        skip_white_space();
        if (!at_end() && peek() == ':')
            advance();
        else
            m_position = after_hours;
        if (auto fault = field(0, 59, minutes)) return fault;
        const std::int64_t magnitude = std::int64_t { hours } * 3600 + std::int64_t { minutes } * 60;
        seconds_east = first == '-' ? -magnitude : magnitude;
        return std::nullopt;
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::string_view m_text;
    std::size_t m_position = 0;
};

} // namespace

DateTime DateTime::from_system_time(std::chrono::system_clock::time_point at)
{
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    const auto whole = std::chrono::floor<std::chrono::seconds>(since_epoch);
    return DateTime { whole.count(), static_cast<std::uint32_t>((since_epoch - whole).count()) };
}

Rfc3339Text format_rfc3339(const DateTime& at)
{
    const std::int64_t days = floor_divide(at.seconds, seconds_per_day);
    // From the remainder, not from days * 86,400, which overflows near the ends of the range.
    std::int64_t second_of_day = at.seconds % seconds_per_day;
    if (second_of_day < 0) second_of_day += seconds_per_day;
    const CivilDate date = civil_from_days(days);

    Rfc3339Text text;
    char* const begin = text.characters.data();
    char* out = begin;
    if (date.year < 0)
        out = fmt::format_to(out, "-{:04}", -date.year);
    else if (date.year > 9999)
        out = fmt::format_to(out, "+{}", date.year);
    else
        out = fmt::format_to(out, "{:04}", date.year);
    out = fmt::format_to(out, "-{:02}-{:02}T{:02}:{:02}:{:02}", date.month, date.day, second_of_day / 3600,
        second_of_day / 60 % 60, second_of_day % 60);

    const std::uint32_t nanos = at.nanoseconds % nanoseconds_per_second;
    if (nanos == 0) {
    } else if (nanos % 1'000'000 == 0) {
        out = fmt::format_to(out, ".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
        out = fmt::format_to(out, ".{:06}", nanos / 1'000);
    } else {
        out = fmt::format_to(out, ".{:09}", nanos);
    }
    *out++ = 'Z';
    text.size = static_cast<std::size_t>(out - begin);
    return text;
}

void append_rfc3339(std::string& out, const DateTime& at)
{
    out += format_rfc3339(at).view();
}

std::string rfc3339_text(const DateTime& at)
{
    return std::string(format_rfc3339(at).view());
}

std::string_view date_time_parse_error_text(DateTimeParseError error)
{
    switch (error) {
    case DateTimeParseError::Invalid:
        return "input contains invalid characters";
    case DateTimeParseError::TooShort:
        return "premature end of input";
    case DateTimeParseError::TooLong:
        return "trailing input";
    case DateTimeParseError::OutOfRange:
        return "input is out of range";
    case DateTimeParseError::Impossible:
        return "no possible date and time matching input";
    }
    return "input contains invalid characters";
}

std::expected<DateTime, DateTimeParseError> parse_rfc3339(std::string_view text)
{
    Rfc3339Scanner scan(text);
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    std::uint32_t nanoseconds = 0;
    std::int64_t offset_seconds = 0;

    // Each field's range is checked as it is read, so "13" as a month is out of range even
    // when the rest of the text is malformed; whether the day exists in its month is checked
    // once the whole text has been read.
    auto steps = [&]() -> std::optional<DateTimeParseError> {
        if (auto fault = scan.year(year)) return fault;
        if (auto fault = scan.expect_after_space('-')) return fault;
        if (auto fault = scan.field(1, 12, month)) return fault;
        if (auto fault = scan.expect_after_space('-')) return fault;
        if (auto fault = scan.field(1, 31, day)) return fault;
        if (scan.at_end()) return DateTimeParseError::TooShort;
        if (scan.peek() != 'T' && scan.peek() != 't' && scan.peek() != ' ')
            return DateTimeParseError::Invalid;
        scan.advance();
        if (auto fault = scan.field(0, 23, hour)) return fault;
        if (auto fault = scan.expect_after_space(':')) return fault;
        if (auto fault = scan.field(0, 59, minute)) return fault;
        if (auto fault = scan.expect_after_space(':')) return fault;
        if (auto fault = scan.field(0, 60, second)) return fault;
        if (!scan.at_end() && scan.peek() == '.') {
            scan.advance();
            if (auto fault = scan.fraction(nanoseconds)) return fault;
        }
        scan.skip_white_space();
        if (auto fault = scan.offset(offset_seconds)) return fault;
        scan.skip_white_space();
        if (!scan.at_end()) return DateTimeParseError::TooLong;
        return std::nullopt;
    };
    if (auto fault = steps()) return std::unexpected(*fault);
    if (day > days_in_month(year, month)) return std::unexpected(DateTimeParseError::Impossible);

    // Six-digit years keep every product far inside 64 bits.
    const std::int64_t seconds = days_from_civil(year, month, day) * seconds_per_day
        + std::int64_t { hour } * 3600 + std::int64_t { minute } * 60 + second - offset_seconds;
    return DateTime { seconds, nanoseconds };
}

} // namespace velmora::model
