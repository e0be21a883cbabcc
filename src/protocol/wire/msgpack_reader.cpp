#include "protocol/wire/msgpack_reader.hpp"

#include "protocol/wire/byte_element_scan.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velmora::protocol {

using msgpack::Family;

std::string Scalar::describe() const
{
    switch (kind) {
    case Kind::Nil:
        return std::string(decode_text::unit_value);
    case Kind::Boolean:
        return decode_text::found_boolean(boolean);
    case Kind::Unsigned:
        return decode_text::found_unsigned(unsigned_value);
    case Kind::Signed:
        return decode_text::found_signed(signed_value);
    case Kind::Float32:
    case Kind::Float64:
        return decode_text::found_float(float_value);
    }
    return {};
}

std::string_view found_container(Family family)
{
    switch (family) {
    case Family::Array:
        return decode_text::sequence;
    case Family::Map:
        return decode_text::map;
    case Family::Bin:
        return decode_text::byte_array;
    default:
        return decode_text::extension_value;
    }
}

MsgpackReader::MsgpackReader(std::span<const std::uint8_t> input, WireLimits limits)
    : m_begin(input.data())
    , m_position(input.data())
    , m_end(input.data() + input.size())
    , m_limits(limits)
    , m_budget(limits.nesting_budget)
{
}

bool MsgpackReader::fail(DecodeErrorKind kind, std::string message)
{
    if (!m_failed) {
        m_failed = true;
        m_error = DecodeError { kind, std::move(message) };
    }
    return false;
}

bool MsgpackReader::fail_truncated_marker()
{
    return fail(DecodeErrorKind::Truncated, decode_text::truncated_marker());
}

bool MsgpackReader::fail_truncated_data()
{
    consume_all();
    return fail(DecodeErrorKind::Truncated, decode_text::truncated_data());
}

bool MsgpackReader::fail_truncated_bytes()
{
    consume_all();
    return fail(DecodeErrorKind::Truncated, decode_text::truncated_bytes());
}

bool MsgpackReader::fail_depth_limit()
{
    return fail(DecodeErrorKind::DepthLimit, decode_text::depth_limit());
}

bool MsgpackReader::read_scalar(std::uint8_t marker, Scalar& out)
{
    std::uint64_t payload = 0;
    if (!read_be(msgpack::scalar_payload_size(marker), payload)) return false;
    switch (msgpack::family_of(marker)) {
    case Family::Nil:
        out.kind = Scalar::Kind::Nil;
        return true;
    case Family::Boolean:
        out.kind = Scalar::Kind::Boolean;
        out.boolean = marker == msgpack::true_value;
        return true;
    case Family::Unsigned:
        out.kind = Scalar::Kind::Unsigned;
        out.unsigned_value = marker <= msgpack::positive_fixint_max ? marker : payload;
        return true;
    case Family::Signed:
        out.kind = Scalar::Kind::Signed;
        switch (marker) {
        case msgpack::int8:
            out.signed_value = static_cast<std::int8_t>(payload);
            break;
        case msgpack::int16:
            out.signed_value = static_cast<std::int16_t>(payload);
            break;
        case msgpack::int32:
            out.signed_value = static_cast<std::int32_t>(payload);
            break;
        case msgpack::int64:
            out.signed_value = static_cast<std::int64_t>(payload);
            break;
        default:
            out.signed_value = static_cast<std::int8_t>(marker); // negative fixint
        }
        return true;
    case Family::Float32:
        out.kind = Scalar::Kind::Float32;
        out.float_value = std::bit_cast<float>(static_cast<std::uint32_t>(payload));
        return true;
    case Family::Float64:
        out.kind = Scalar::Kind::Float64;
        out.float_value = std::bit_cast<double>(payload);
        return true;
    default:
        return fail(DecodeErrorKind::WrongMarker, decode_text::wrong_marker(marker));
    }
}

bool MsgpackReader::read_long_length(std::uint8_t marker, std::uint32_t& length)
{
    std::uint64_t value = 0;
    unsigned size = 0;
    switch (marker) {
    case msgpack::str8:
    case msgpack::bin8:
    case msgpack::ext8:
        size = 1;
        break;
    case msgpack::str16:
    case msgpack::bin16:
    case msgpack::ext16:
    case msgpack::array16:
    case msgpack::map16:
        size = 2;
        break;
    case msgpack::str32:
    case msgpack::bin32:
    case msgpack::ext32:
    case msgpack::array32:
    case msgpack::map32:
        size = 4;
        break;
    default:
        switch (msgpack::family_of(marker)) {
        case Family::Str:
            length = marker & 0x1f;
            return true;
        case Family::Array:
        case Family::Map:
            length = marker & 0x0f;
            return true;
        case Family::Ext:
            length = 1u << (marker - msgpack::fixext1);
            return true;
        default:
            return fail(DecodeErrorKind::WrongMarker, decode_text::wrong_marker(marker));
        }
    }
    if (!read_be(size, value)) return false;
    length = static_cast<std::uint32_t>(value);
    return true;
}

bool MsgpackReader::skip_value()
{
    // Items still to skip in each open container (a map counts keys and values). Only this
    // small vector grows with the nesting, bounded by the budget; the stack does not.
    std::vector<std::uint64_t> open;
    return skip_value(open);
}

std::uint64_t MsgpackReader::count_values(std::uint64_t count, std::size_t min_bytes) const
{
    MsgpackReader probe = *this;
    // A pending marker is the first byte of the first value, already taken from the input.
    std::size_t start = consumed() - (m_has_pending ? 1 : 0);
    // One stack for all the values, so skipping many small containers allocates once.
    std::vector<std::uint64_t> open;
    std::uint64_t complete = 0;
    while (complete < count && probe.skip_value(open) && probe.consumed() - start >= min_bytes) {
        ++complete;
        start = probe.consumed();
    }
    return complete;
}

namespace {

std::uint64_t big_endian(const std::uint8_t* bytes, unsigned size)
{
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

bool MsgpackReader::skip_value(std::vector<std::uint64_t>& open)
{
    for (;;) {
        // Whole items in their usual forms straight from the bytes; the rest, and every item
        // that fails, the general way with its errors.
        std::uint64_t items = 0;
        SkipStep step = skip_item_quickly(items);
        if (step == SkipStep::Unhandled) step = skip_item(items);
        if (step == SkipStep::Failed) return false;
        if (step == SkipStep::Opened) {
            open.push_back(items);
            continue; // its first item is next
        }
        // One item is complete: count it off its container, closing every container it completes.
        for (;;) {
            if (open.empty()) return true;
            if (--open.back() > 0) break;
            open.pop_back();
            leave_level();
        }
    }
}

MsgpackReader::SkipStep MsgpackReader::skip_item_quickly(std::uint64_t& items)
{
    if (m_has_pending || m_position == m_end) return SkipStep::Unhandled;
    const std::size_t left = remaining();
    const std::uint8_t marker = *m_position;
    std::size_t size = 1;
    unsigned header = 0; // bytes of the length or count after the marker
    bool container = false;
    if (marker <= msgpack::positive_fixint_max || marker >= 0xe0) {
        size = 1;
    } else if (marker >= msgpack::fixstr_base && marker <= 0xbf) {
        size = 1 + static_cast<std::size_t>(marker & 0x1f);
    } else if (marker < msgpack::fixstr_base) {
        container = true;
        items = marker & 0x0f;
        if (marker < msgpack::fixarray_base) items *= 2;
    } else {
        switch (marker) {
        case msgpack::nil:
        case msgpack::false_value:
        case msgpack::true_value:
            break;
        case msgpack::uint8:
        case msgpack::int8:
        case msgpack::uint16:
        case msgpack::int16:
        case msgpack::uint32:
        case msgpack::int32:
        case msgpack::float32:
        case msgpack::uint64:
        case msgpack::int64:
        case msgpack::float64:
            size = 1 + msgpack::scalar_payload_size(marker);
            break;
        case msgpack::str8:
        case msgpack::bin8:
            header = 1;
            break;
        case msgpack::str16:
        case msgpack::bin16:
            header = 2;
            break;
        case msgpack::str32:
        case msgpack::bin32:
            header = 4;
            break;
        case msgpack::array16:
        case msgpack::map16:
            container = true;
            header = 2;
            break;
        case msgpack::array32:
        case msgpack::map32:
            container = true;
            header = 4;
            break;
        default:
            return SkipStep::Unhandled; // ext, and the reserved marker
        }
        if (header > 0) {
            if (left < 1 + header) return SkipStep::Unhandled;
            const std::uint64_t length = big_endian(m_position + 1, header);
            if (container)
                items = marker == msgpack::map16 || marker == msgpack::map32 ? 2 * length : length;
            else
                size = 1 + header + static_cast<std::size_t>(length);
        }
    }
    if (container) {
        // At the nesting limit the general way fails before reading the count.
        if (m_budget <= 1) return SkipStep::Unhandled;
        m_position += 1 + header;
        if (items == 0) return SkipStep::Complete;
        --m_budget;
        return SkipStep::Opened;
    }
    if (left < size) return SkipStep::Unhandled;
    m_position += size;
    return SkipStep::Complete;
}

MsgpackReader::SkipStep MsgpackReader::skip_item(std::uint64_t& items)
{
    std::uint8_t marker = 0;
    if (!take_marker(marker)) return SkipStep::Failed;
    const Family family = msgpack::family_of(marker);
    if (msgpack::is_scalar(family)) {
        std::uint64_t ignored = 0;
        if (!read_be(msgpack::scalar_payload_size(marker), ignored)) return SkipStep::Failed;
    } else if (family == Family::Str || family == Family::Bin) {
        std::span<const std::uint8_t> ignored;
        if (!read_str_or_bin(marker, ignored)) return SkipStep::Failed;
    } else if (family == Family::Ext) {
        std::uint32_t length = 0;
        std::uint64_t type = 0;
        std::span<const std::uint8_t> ignored;
        if (!enter_level() || !read_length(marker, length) || !read_be(1, type) || !read_raw(length, ignored))
            return SkipStep::Failed;
        leave_level();
    } else if (family == Family::Array || family == Family::Map) {
        std::uint32_t count = 0;
        if (!enter_level() || !read_length(marker, count)) return SkipStep::Failed;
        items = family == Family::Map ? std::uint64_t { count } * 2 : count;
        if (items > 0) return SkipStep::Opened;
        leave_level();
    } else {
        fail(DecodeErrorKind::WrongMarker, decode_text::wrong_marker(marker));
        return SkipStep::Failed;
    }
    return SkipStep::Complete;
}

std::size_t MsgpackReader::reserve_count(std::uint64_t declared, std::size_t element_size) const
{
    const std::uint64_t by_cap = m_limits.max_reserve_bytes / std::max<std::size_t>(element_size, 1);
    return static_cast<std::size_t>(std::min({ declared, by_cap, std::uint64_t { remaining() } }));
}

bool MsgpackReader::read_byte_elements(std::uint32_t count, std::vector<std::uint8_t>& out)
{
    out.reserve(out.size() + reserve_count(count, 1));
    std::uint32_t left = count;
    while (left > 0) {
        // Fast paths over the canonical forms (positive fixint, or uint 8 and its byte): whole
        // blocks at a time, then element by element while two bytes remain. They stop where an
        // element takes any other form. The output grows by chunks, so what it holds is always
        // about what the input really had.
        if (!m_has_pending && remaining() > 0) {
            // Never more room than the rest of the input could fill, at one byte an element.
            constexpr std::size_t chunk_size = 64 * 1024;
            const std::size_t chunk = std::min<std::size_t>({ left, chunk_size, remaining() });
            const std::size_t start = out.size();
            out.resize(start + chunk);
            std::uint8_t* target = out.data() + start;
            const ByteScan scan = scan_byte_elements(m_position, remaining(), target, chunk);
            const std::uint8_t* p = m_position + scan.consumed;
            std::size_t done = scan.produced;
            while (done < chunk && m_end - p >= 2) {
                const std::uint8_t marker = p[0];
                const bool wide = marker == msgpack::uint8;
                if (marker > msgpack::positive_fixint_max && !wide) break;
                target[done++] = wide ? p[1] : marker;
                p += 1 + static_cast<std::size_t>(wide);
            }
            m_position = p;
            out.resize(start + done);
            left -= static_cast<std::uint32_t>(done);
            if (left == 0) break;
            if (done == chunk) continue; // a full chunk: go on fast
        }
        // Any other integer form whose value fits, or the element's error.
        std::uint8_t byte = 0;
        if (!read_byte_element(byte)) return false;
        out.push_back(byte);
        --left;
    }
    return true;
}

bool MsgpackReader::read_byte_elements(std::span<std::uint8_t> out)
{
    std::size_t done = 0;
    if (!m_has_pending) {
        const std::uint8_t* p = m_position;
        while (done < out.size() && m_end - p >= 2) {
            const std::uint8_t marker = p[0];
            const bool wide = marker == msgpack::uint8;
            if (marker > msgpack::positive_fixint_max && !wide) break;
            out[done++] = wide ? p[1] : marker;
            p += 1 + static_cast<std::size_t>(wide);
        }
        m_position = p;
    }
    for (; done < out.size(); ++done)
        if (!read_byte_element(out[done])) return false;
    return true;
}

bool MsgpackReader::read_byte_element(std::uint8_t& out)
{
    // The canonical forms first: positive fixint, or uint 8 and its byte.
    if (!m_has_pending && remaining() >= 2) {
        const std::uint8_t marker = *m_position;
        if (marker <= msgpack::positive_fixint_max) {
            out = marker;
            ++m_position;
            return true;
        }
        if (marker == msgpack::uint8) {
            out = m_position[1];
            m_position += 2;
            return true;
        }
    }
    std::uint8_t marker = 0;
    if (!take_marker(marker)) return false;
    if (!msgpack::is_scalar(msgpack::family_of(marker)))
        return fail(DecodeErrorKind::WrongMarker, decode_text::wrong_marker(marker));
    Scalar scalar;
    if (!read_scalar(marker, scalar)) return false;
    if (!scalar.is_integer())
        return fail(DecodeErrorKind::InvalidType, decode_text::invalid_type(scalar.describe(), "u8"));
    const bool fits = scalar.kind == Scalar::Kind::Unsigned
        ? scalar.unsigned_value <= 0xff
        : scalar.signed_value >= 0 && scalar.signed_value <= 0xff;
    if (!fits)
        return fail(DecodeErrorKind::InvalidValue, decode_text::invalid_value(scalar.describe(), "u8"));
    out = static_cast<std::uint8_t>(scalar.kind == Scalar::Kind::Unsigned
            ? scalar.unsigned_value
            : static_cast<std::uint64_t>(scalar.signed_value));
    return true;
}

} // namespace velmora::protocol
