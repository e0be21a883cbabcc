#pragma once
// The one error of a failed decode: its kind, for callers and tests that must tell failures
// apart, and its text, which peers' logs and the link layer show unchanged.

#include "base/error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::protocol {

enum class DecodeErrorKind : std::uint8_t {
    Truncated, // the input ended early
    WrongMarker, // 0xc1, or an item of a kind the place never accepts (a container at a number)
    InvalidType, // a form the expected thing does not accept
    InvalidValue, // a number out of range, bin that is not UTF-8 text, a variant index too large
    InvalidLength, // an array or bin form that ends before a field without default
    LengthError, // an array form too long, or an enum map without exactly one entry
    MissingField, // a required field absent from a map form
    DuplicateField, // a field given twice in a map form
    UnknownVariant, // an enum identifier that names no variant
    Utf8, // a str whose bytes are not UTF-8
    DepthLimit, // the nesting budget is spent
    OutOfMemory, // the decoded value did not fit in memory
};

std::string_view decode_error_kind_name(DecodeErrorKind kind);

struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::Truncated;
    std::string message;

    Error to_error() const { return Error(ErrorKind::InvalidInput, message); }
    bool operator==(const DecodeError&) const = default;
};

template <typename T> using DecodeResult = std::expected<T, DecodeError>;

// The texts of decode errors, built only when decoding fails.
namespace decode_text {

std::string truncated_marker();
std::string truncated_data(); // inside a length or a fixed-size payload
std::string truncated_bytes(); // the declared bytes of a str, bin or ext
std::string wrong_marker(std::uint8_t marker);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::uint64_t position, std::string_view expected);
std::string length_mismatch(std::uint64_t expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// How an unknown variant's name is shown: as it is (a str that is UTF-8), or with each
// ill-formed sequence replaced (a bin).
enum class NameBytes : std::uint8_t { Text, Lossy };
// "unknown variant `x`, expected `A` or `B`" / "..., expected one of `A`, `B`, `C`". Like every
// quoted peer text, a long name shows its head only, then "… (N bytes)".
std::string unknown_variant(
    std::string_view name, std::span<const std::string_view> names, NameBytes bytes = NameBytes::Text);
std::string invalid_utf8(std::string_view bytes);
std::string depth_limit();
std::string out_of_memory();

// Found values.
inline constexpr std::string_view unit_value = "unit value";
inline constexpr std::string_view unit_variant = "unit variant";
inline constexpr std::string_view sequence = "sequence";
inline constexpr std::string_view map = "map";
inline constexpr std::string_view byte_array = "byte array";
inline constexpr std::string_view extension_value = "extension value";
std::string found_boolean(bool value);
std::string found_unsigned(std::uint64_t value);
std::string found_signed(std::int64_t value);
std::string found_float(double value);
std::string found_string(std::string_view text); // at most the head of a long text

} // namespace decode_text

// Where a byte sequence stops being UTF-8.
struct Utf8Fault {
    std::size_t valid_up_to = 0;
    // Bytes of the ill-formed sequence; 0 when the input ends inside a sequence that was
    // well-formed so far.
    std::size_t error_length = 0;
};

// Nothing for well-formed UTF-8.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);
// "invalid utf-8 sequence of 1 bytes from index 3" / "incomplete utf-8 byte sequence from index 3".
std::string describe_utf8_fault(const Utf8Fault& fault);
// The bytes as text, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace velmora::protocol
