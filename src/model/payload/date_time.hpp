#pragma once
// An instant as whole seconds since the Unix epoch plus nanoseconds, in UTC, and its RFC 3339
// text: one writer and one reader, which every format that carries a date-time uses.
//
// Not std::chrono::sys_time<nanoseconds>: its 64-bit count overflows outside the years 1677 to
// 2262, while texts from peers may name any year from 0000 to 9999 (and one beyond either end
// once an offset is applied).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmora::model {

struct DateTime {
    std::int64_t seconds = 0; // since 1970-01-01T00:00:00Z; negative before it
    std::uint32_t nanoseconds = 0; // 0 to 999,999,999
    friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

    static DateTime from_system_time(std::chrono::system_clock::time_point at);
};

// What names a date-time in type errors.
inline constexpr std::string_view date_time_expecting = "an RFC 3339 formatted date and time string";

// The written form, without allocating. Long enough for every DateTime: a sign, twelve year
// digits, "-MM-DDTHH:MM:SS", nine fraction digits and "Z" are 39 characters.
struct Rfc3339Text {
    std::array<char, 40> characters {};
    std::size_t size = 0;
    std::string_view view() const { return { characters.data(), size }; }
};

// RFC 3339 in UTC with the suffix "Z": 2025-03-04T05:06:07Z, with a fraction of 3, 6 or 9
// digits only when the nanoseconds are not zero (as few as give the value exactly). A year
// outside 0000 to 9999 is written with its sign and at least four digits (-0001, +10000).
Rfc3339Text format_rfc3339(const DateTime& at);
void append_rfc3339(std::string& out, const DateTime& at);
std::string rfc3339_text(const DateTime& at);

// Why a text is not a date-time. The texts are part of the protocol: a peer's decode error
// carries them unchanged.
enum class DateTimeParseError : std::uint8_t {
    Invalid, // "input contains invalid characters"
    TooShort, // "premature end of input"
    TooLong, // "trailing input"
    OutOfRange, // "input is out of range"
    Impossible, // "no possible date and time matching input"
};

std::string_view date_time_parse_error_text(DateTimeParseError error);

// Reads an RFC 3339 date-time, relaxed, and converts it to UTC:
//   year "-" month "-" day, then "T", "t" or a space, then hour ":" minute ":" second with an
//   optional fraction after "." (digits beyond the ninth are read and dropped), then the
//   offset: "Z", "z", "UTC" in any letter case, or a sign, two hour digits and two minute
//   digits with an optional colon between them.
// White space (Unicode White_Space) may stand before each "-" and ":", before the offset and
// after it; nothing else may follow. The year is four digits, or a sign and four to six digits
// (the writer's form beyond 0000 to 9999; longer years are out of range); the other fields are
// two digits each. A second of 60 (a leap second) reads as the first second of the next minute,
// since a DateTime has no leap seconds.
std::expected<DateTime, DateTimeParseError> parse_rfc3339(std::string_view text);

} // namespace velmora::model
