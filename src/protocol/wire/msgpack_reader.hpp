#pragma once
// The pull reader under every record and message reader: one pass over a borrowed byte span,
// one pending marker (a first byte read to decide what comes next, which the next read takes
// before reading new bytes), and a nesting budget.
//
// Every operation returns false on failure after recording the one error of this decode;
// callers stop at the first false and pass it up. Nothing is thrown.

#include "protocol/wire/decode_error.hpp"
#include "protocol/wire/msgpack_marker.hpp"
#include "protocol/wire/wire_limits.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::protocol {

// A scalar item with its payload read: nil, a boolean, an integer or a float.
struct Scalar {
    enum class Kind : std::uint8_t { Nil, Boolean, Unsigned, Signed, Float32, Float64 };
    Kind kind = Kind::Nil;
    bool boolean = false;
    std::uint64_t unsigned_value = 0; // Unsigned
    std::int64_t signed_value = 0; // Signed, whatever its value (an int 8 holding 5 is signed)
    double float_value = 0.0; // Float32 (widened) and Float64

    bool is_integer() const { return kind == Kind::Unsigned || kind == Kind::Signed; }
    // The found-value text of errors: "unit value", "boolean `true`", "integer `-5`" ...
    std::string describe() const;
};

class MsgpackReader {
public:
    explicit MsgpackReader(std::span<const std::uint8_t> input, WireLimits limits = {});

    // The pending marker, or the next byte; at the end of the input the marker-read error.
    [[nodiscard]] bool take_marker(std::uint8_t& marker)
    {
        if (m_has_pending) {
            m_has_pending = false;
            marker = m_pending;
            return true;
        }
        if (m_position == m_end) return fail_truncated_marker();
        marker = *m_position++;
        return true;
    }
    // Makes `marker` the pending marker again (only one can be pending).
    void hold(std::uint8_t marker)
    {
        m_has_pending = true;
        m_pending = marker;
    }
    [[nodiscard]] bool peek_marker(std::uint8_t& marker)
    {
        if (!take_marker(marker)) return false;
        hold(marker);
        return true;
    }

    // Reads the payload of a scalar item whose marker was taken. When the payload is cut off
    // the rest of the input is consumed and the item fails as truncated, whatever was expected.
    [[nodiscard]] bool read_scalar(std::uint8_t marker, Scalar& out);
    // The count or byte length that follows the marker of a str, bin, array, map or ext.
    [[nodiscard]] bool read_length(std::uint8_t marker, std::uint32_t& length)
    {
        // The fixed forms carry the length in the marker itself.
        if (marker >= msgpack::fixmap_base && marker <= 0xbf) {
            length = marker >= msgpack::fixstr_base ? marker & 0x1fu : marker & 0x0fu;
            return true;
        }
        return read_long_length(marker, length);
    }
    // `length` bytes of a str, bin or ext in place.
    [[nodiscard]] bool read_raw(std::size_t length, std::span<const std::uint8_t>& out)
    {
        if (remaining() < length) return fail_truncated_bytes();
        out = { m_position, length };
        m_position += length;
        return true;
    }
    // The bytes of a str or bin item whose marker was taken.
    [[nodiscard]] bool read_str_or_bin(std::uint8_t marker, std::span<const std::uint8_t>& out)
    {
        std::uint32_t length = 0;
        return read_length(marker, length) && read_raw(length, out);
    }

    // The unread input when no marker is pending (empty otherwise), for the quick paths of
    // value readers: they look at the bytes of an item in its usual form and take it whole with
    // advance(), or leave it to the general way.
    std::span<const std::uint8_t> ahead() const
    {
        if (m_has_pending) return {};
        return { m_position, static_cast<std::size_t>(m_end - m_position) };
    }
    void advance(std::size_t count) { m_position += count; }

    // Entering an array, a map or an ext value spends one level; when a single level is left
    // it fails with the nesting-limit error.
    [[nodiscard]] bool enter_level()
    {
        if (m_budget <= 1) return fail_depth_limit();
        --m_budget;
        return true;
    }
    void leave_level() { ++m_budget; }

    // Consumes one complete value of any kind. Iterative, so deep nesting costs no stack.
    [[nodiscard]] bool skip_value();

    // How many of the next `count` values the input holds complete, each taking at least
    // `min_bytes`: skipped on a copy of this reader up to the first that is not, to measure the
    // input ahead of reading it. This reader's position, pending marker, nesting budget and
    // error stay as they are.
    std::uint64_t count_values(std::uint64_t count, std::size_t min_bytes = 1) const;

    // `count` elements of a byte sequence given as an array, each an integer 0..255 in any
    // integer form, appended to `out`.
    [[nodiscard]] bool read_byte_elements(std::uint32_t count, std::vector<std::uint8_t>& out);
    // Exactly out.size() such elements, into `out`.
    [[nodiscard]] bool read_byte_elements(std::span<std::uint8_t> out);
    // One such element.
    [[nodiscard]] bool read_byte_element(std::uint8_t& out);

    // How many elements of `element_size` bytes to reserve for a declared count: never more
    // than the reservation cap, nor more than the rest of the input could hold (every element
    // takes at least one byte).
    std::size_t reserve_count(std::uint64_t declared, std::size_t element_size) const;

    // Records the error (the first one wins) and returns false.
    bool fail(DecodeErrorKind kind, std::string message);
    bool failed() const { return m_failed; }
    const DecodeError& error() const { return m_error; }
    DecodeError take_error() { return std::move(m_error); }

    std::size_t remaining() const { return static_cast<std::size_t>(m_end - m_position); }
    std::size_t consumed() const { return static_cast<std::size_t>(m_position - m_begin); }
    std::uint16_t budget() const { return m_budget; }
    const WireLimits& limits() const { return m_limits; }

private:
    [[nodiscard]] bool read_be(unsigned size, std::uint64_t& value)
    {
        if (remaining() < size) return fail_truncated_data();
        value = 0;
        for (unsigned i = 0; i < size; ++i)
            value = (value << 8) | m_position[i];
        m_position += size;
        return true;
    }
    [[nodiscard]] bool read_long_length(std::uint8_t marker, std::uint32_t& length);
    // The failures of the inline steps, kept out of line: their texts are built only then.
    [[gnu::cold]] bool fail_truncated_marker();
    [[gnu::cold]] bool fail_truncated_data();
    [[gnu::cold]] bool fail_truncated_bytes();
    [[gnu::cold]] bool fail_depth_limit();
    // skip_value with the stack of open containers given, empty on entry (and on success).
    [[nodiscard]] bool skip_value(std::vector<std::uint64_t>& open);
    // One item of a value being skipped: complete, or a container opened (its level spent)
    // whose `items` follow. The quick way takes whole items in their usual forms straight from
    // the bytes and leaves anything else untouched; the general way takes any item, or fails.
    enum class SkipStep : std::uint8_t { Failed, Complete, Opened, Unhandled };
    SkipStep skip_item_quickly(std::uint64_t& items);
    SkipStep skip_item(std::uint64_t& items);
    void consume_all() { m_position = m_end; }

    const std::uint8_t* m_begin;
    const std::uint8_t* m_position;
    const std::uint8_t* m_end;
    WireLimits m_limits;
    std::uint16_t m_budget;
    bool m_has_pending = false;
    std::uint8_t m_pending = 0;
    bool m_failed = false;
    DecodeError m_error;
};

// Texts shown for an item that is refused without being read further.
std::string_view found_container(msgpack::Family family);

} // namespace velmora::protocol
