#pragma once
// The canonical MessagePack writer: every value in its one shortest form, appended to one
// growing buffer. Callers write each container's header with its final count before the
// elements, so nothing is ever patched afterwards.
//
// Forms: unsigned integers in the shortest unsigned form; signed values >= 0 as unsigned,
// negative ones in the shortest signed form; every float as float 64; texts as fixstr or
// str 8/16/32; byte sequences as an array of small integers (bin is never written); no ext,
// no float 32, never 0xc1.

#include <cstddef>
#include <cstdint>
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

    void write_nil();
    void write_bool(bool value);
    void write_unsigned(std::uint64_t value);
    void write_signed(std::int64_t value);
    void write_f64(double value);
    void write_str(std::string_view text);
    void write_array_header(std::size_t count);
    void write_map_header(std::size_t count);
    // An array header with the byte count, then each byte as positive fixint or uint 8.
    void write_byte_array(std::span<const std::uint8_t> bytes);

    // False when a length did not fit the 32-bit counts of the format; the output is then
    // not a valid value.
    bool ok() const { return !m_overflow; }

    const std::vector<std::uint8_t>& bytes() const { return m_buffer; }
    std::vector<std::uint8_t> take() { return std::move(m_buffer); }

private:
    void put(std::uint8_t byte) { m_buffer.push_back(byte); }
    void put_be(std::uint64_t value, unsigned size);
    void write_length(std::size_t length, std::uint8_t fix_base, std::uint8_t fix_max, std::uint8_t marker8,
        std::uint8_t marker16, std::uint8_t marker32);

    std::vector<std::uint8_t> m_buffer;
    bool m_overflow = false;
};

} // namespace velmora::protocol
