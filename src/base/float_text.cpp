#include "base/float_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace velmora {

namespace {

// Positional form covers decimal exponents in [lowest_positional, highest_positional).
constexpr int lowest_positional_exponent = -5;
constexpr int highest_positional_exponent = 16;

} // namespace

void append_float_text(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // Scientific form gives the shortest digits and the exponent without ambiguity:
    // "-d.ddde±XX"; we lay the text out ourselves from those parts.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // 64 bytes hold any double's shortest scientific form (at most 24 characters).
    if (error != std::errc {}) {
        out.append("null");
        return;
    }
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

    bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    std::size_t e_position = text.find('e');
    std::string_view mantissa = text.substr(0, e_position);
    std::string_view exponent_text = text.substr(e_position + 1);

    std::string digits;
    digits.push_back(mantissa[0]);
    if (mantissa.size() > 2) digits.append(mantissa.substr(2)); // skip the '.'

    int exponent = 0;
    bool exponent_negative = exponent_text.front() == '-';
    if (exponent_text.front() == '+' || exponent_text.front() == '-') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (exponent_negative) exponent = -exponent;

    if (negative) out.push_back('-');

    if (exponent >= lowest_positional_exponent && exponent < highest_positional_exponent) {
        int point = exponent + 1; // digits before the decimal point
        if (point <= 0) {
            out.append("0.");
            out.append(static_cast<std::size_t>(-point), '0');
            out.append(digits);
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out.append(digits);
            out.append(static_cast<std::size_t>(point) - digits.size(), '0');
            out.append(".0");
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(point));
        }
        return;
    }

    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    out.push_back('e');
    char exponent_buffer[8];
    auto exponent_end
        = std::to_chars(exponent_buffer, exponent_buffer + sizeof exponent_buffer, exponent).ptr;
    out.append(exponent_buffer, exponent_end);
}

std::string float_text(double value)
{
    std::string out;
    append_float_text(out, value);
    return out;
}

} // namespace velmora
