#pragma once
// The canonical MessagePack writer: every value in its one shortest form, appended to one
// growing buffer. Callers write each container's header with its final count before the
// elements, so nothing is ever patched afterwards.
//
// Forms: unsigned integers in the shortest unsigned form; signed values >= 0 as unsigned,
// negative ones in the shortest signed form; every float as float 64; texts as fixstr or
// str 8/16/32; byte sequences as an array of small integers (bin is never written); no ext,
// no float 32, never 0xc1.

#include "protocol/wire/msgpack_marker.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::protocol {

class MsgpackWriter {
public:
    MsgpackWriter() = default;
    explicit MsgpackWriter(std::size_t initial_capacity) { m_buffer.reserve(initial_capacity); }
    // Writes into `reused` from its start, keeping its capacity; take() hands it back.
    explicit MsgpackWriter(std::vector<std::uint8_t>&& reused)
        : m_buffer(std::move(reused))
    {
        m_buffer.clear();
    }

    // The usual small forms are written inline; longer ones out of line.
    void write_nil() { put(msgpack::nil); }
    void write_bool(bool value) { put(value ? msgpack::true_value : msgpack::false_value); }
    void write_unsigned(std::uint64_t value)
    {
        if (value <= msgpack::positive_fixint_max)
            put(static_cast<std::uint8_t>(value));
        else
            write_wide_unsigned(value);
    }
    void write_signed(std::int64_t value)
    {
        if (value >= 0)
            write_unsigned(static_cast<std::uint64_t>(value));
        else
            write_negative(value);
    }
    void write_f64(double value)
    {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        std::uint8_t* out = grow(9);
        out[0] = msgpack::float64;
        for (unsigned index = 1; index < 9; ++index)
            out[index] = static_cast<std::uint8_t>(bits >> (64 - 8 * index));
    }
    void write_str(std::string_view text)
    {
        if (text.size() > msgpack::fixstr_max_length) return write_long_str(text);
        std::uint8_t* out = grow(1 + text.size());
        out[0] = static_cast<std::uint8_t>(msgpack::fixstr_base + text.size());
        if (!text.empty()) std::memcpy(out + 1, text.data(), text.size());
    }
    void write_array_header(std::size_t count)
    {
        if (count <= msgpack::fixarray_max_count)
            put(static_cast<std::uint8_t>(msgpack::fixarray_base + count));
        else
            write_long_array_header(count);
    }
    void write_map_header(std::size_t count)
    {
        if (count <= msgpack::fixmap_max_count)
            put(static_cast<std::uint8_t>(msgpack::fixmap_base + count));
        else
            write_long_map_header(count);
    }
    // An array header with the byte count, then each byte as positive fixint or uint 8.
    void write_byte_array(std::span<const std::uint8_t> bytes);

    // False when a length did not fit the 32-bit counts of the format; the output is then
    // not a valid value.
    bool ok() const { return !m_overflow; }

    const std::vector<std::uint8_t>& bytes() const { return m_buffer; }
    std::vector<std::uint8_t> take() { return std::move(m_buffer); }

private:
    void put(std::uint8_t byte) { m_buffer.push_back(byte); }
    // `count` more bytes at the end, to be filled.
    std::uint8_t* grow(std::size_t count)
    {
        const std::size_t start = m_buffer.size();
        m_buffer.resize(start + count);
        return m_buffer.data() + start;
    }
    void write_wide_unsigned(std::uint64_t value);
    void write_negative(std::int64_t value);
    void write_long_str(std::string_view text);
    void write_long_array_header(std::size_t count);
    void write_long_map_header(std::size_t count);
    void put_be(std::uint64_t value, unsigned size);
    void write_length(std::size_t length, std::uint8_t fix_base, std::uint8_t fix_max, std::uint8_t marker8,
        std::uint8_t marker16, std::uint8_t marker32);

    std::vector<std::uint8_t> m_buffer;
    bool m_overflow = false;
};

} // namespace velmora::protocol
