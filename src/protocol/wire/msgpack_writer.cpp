#include "protocol/wire/msgpack_writer.hpp"

#include "protocol/wire/msgpack_marker.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace velmora::protocol {

namespace {
// Arrays and maps have no 8-bit length form; 0 is never a length marker.
constexpr std::uint8_t no_marker = 0;
}

void MsgpackWriter::put_be(std::uint64_t value, unsigned size)
{
    // One growth for the whole number instead of a capacity check per byte.
    const std::size_t start = m_buffer.size();
    m_buffer.resize(start + size);
    std::uint8_t* out = m_buffer.data() + start;
    for (unsigned shift = size * 8; shift > 0; ++out) {
        shift -= 8;
        *out = static_cast<std::uint8_t>(value >> shift);
    }
}

void MsgpackWriter::write_wide_unsigned(std::uint64_t value)
{
    if (value <= msgpack::positive_fixint_max) {
        put(static_cast<std::uint8_t>(value));
    } else if (value <= 0xff) {
        put(msgpack::uint8);
        put_be(value, 1);
    } else if (value <= 0xffff) {
        put(msgpack::uint16);
        put_be(value, 2);
    } else if (value <= 0xffffffff) {
        put(msgpack::uint32);
        put_be(value, 4);
    } else {
        put(msgpack::uint64);
        put_be(value, 8);
    }
}

void MsgpackWriter::write_negative(std::int64_t value)
{
    if (value >= -32) {
        put(static_cast<std::uint8_t>(value));
    } else if (value >= std::numeric_limits<std::int8_t>::min()) {
        put(msgpack::int8);
        put_be(static_cast<std::uint64_t>(value), 1);
    } else if (value >= std::numeric_limits<std::int16_t>::min()) {
        put(msgpack::int16);
        put_be(static_cast<std::uint64_t>(value), 2);
    } else if (value >= std::numeric_limits<std::int32_t>::min()) {
        put(msgpack::int32);
        put_be(static_cast<std::uint64_t>(value), 4);
    } else {
        put(msgpack::int64);
        put_be(static_cast<std::uint64_t>(value), 8);
    }
}

void MsgpackWriter::write_length(std::size_t length, std::uint8_t fix_base, std::uint8_t fix_max,
    std::uint8_t marker8, std::uint8_t marker16, std::uint8_t marker32)
{
    if (length <= fix_max) {
        put(static_cast<std::uint8_t>(fix_base + length));
    } else if (marker8 != no_marker && length <= 0xff) {
        put(marker8);
        put_be(length, 1);
    } else if (length <= 0xffff) {
        put(marker16);
        put_be(length, 2);
    } else if (length <= 0xffffffff) {
        put(marker32);
        put_be(length, 4);
    } else {
        m_overflow = true;
    }
}

void MsgpackWriter::write_long_str(std::string_view text)
{
    write_length(text.size(), msgpack::fixstr_base, msgpack::fixstr_max_length, msgpack::str8, msgpack::str16,
        msgpack::str32);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    m_buffer.insert(m_buffer.end(), data, data + text.size());
}

void MsgpackWriter::write_long_array_header(std::size_t count)
{
    write_length(count, msgpack::fixarray_base, msgpack::fixarray_max_count, no_marker, msgpack::array16,
        msgpack::array32);
}

void MsgpackWriter::write_long_map_header(std::size_t count)
{
    write_length(
        count, msgpack::fixmap_base, msgpack::fixmap_max_count, no_marker, msgpack::map16, msgpack::map32);
}

void MsgpackWriter::write_byte_array(std::span<const std::uint8_t> bytes)
{
    write_array_header(bytes.size());
    // Room for the worst case (every byte >= 128 takes two), then trimmed: one resize instead
    // of a capacity check per byte.
    std::size_t start = m_buffer.size();
    m_buffer.resize(start + 2 * bytes.size());
    std::uint8_t* out = m_buffer.data() + start;
    for (std::uint8_t byte : bytes) {
        const bool wide = byte > msgpack::positive_fixint_max;
        out[0] = wide ? msgpack::uint8 : byte;
        out[1] = byte;
        out += 1 + static_cast<std::size_t>(wide);
    }
    m_buffer.resize(static_cast<std::size_t>(out - m_buffer.data()));
}

} // namespace velmora::protocol
