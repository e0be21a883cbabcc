#include "protocol/wire/wire_json.hpp"

#include "base/utf8.hpp"

#include <vector>

namespace velmora::protocol {

using msgpack::Family;

namespace {

// Recursive over the nesting, which the reader's budget bounds.
bool read_json(MsgpackReader& reader, WireJson& out)
{
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    const Family family = msgpack::family_of(marker);
    if (msgpack::is_scalar(family)) {
        Scalar scalar;
        if (!reader.read_scalar(marker, scalar)) return false;
        switch (scalar.kind) {
        case Scalar::Kind::Nil:
            out = nullptr;
            break;
        case Scalar::Kind::Boolean:
            out = scalar.boolean;
            break;
        case Scalar::Kind::Unsigned:
            out = scalar.unsigned_value;
            break;
        case Scalar::Kind::Signed:
            out = scalar.signed_value;
            break;
        default:
            out = scalar.float_value;
        }
        return true;
    }
    std::span<const std::uint8_t> bytes;
    std::uint32_t count = 0;
    switch (family) {
    case Family::Str: {
        if (!reader.read_str_or_bin(marker, bytes)) return false;
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!is_valid_utf8(text)) return reader.fail(DecodeErrorKind::Utf8, decode_text::invalid_utf8(text));
        out = std::string(text);
        return true;
    }
    case Family::Bin:
        if (!reader.read_str_or_bin(marker, bytes)) return false;
        out = WireJson::array();
        for (std::uint8_t byte : bytes)
            out.push_back(byte);
        return true;
    case Family::Array:
        if (!reader.read_length(marker, count) || !reader.enter_level()) return false;
        out = WireJson::array();
        for (std::uint32_t i = 0; i < count; ++i) {
            WireJson element;
            if (!read_json(reader, element)) return false;
            out.push_back(std::move(element));
        }
        reader.leave_level();
        return true;
    case Family::Map:
        if (!reader.read_length(marker, count) || !reader.enter_level()) return false;
        out = WireJson::object();
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string key;
            WireJson value;
            if (!read_text(reader, key) || !read_json(reader, value)) return false;
            out[key] = std::move(value);
        }
        reader.leave_level();
        return true;
    default:
        return refuse_item(reader, marker, "a value with a JSON form", RefusalLevel::Free);
    }
}

} // namespace

Result<WireJson> msgpack_to_json(std::span<const std::uint8_t> bytes, const WireLimits& limits)
{
    MsgpackReader reader(bytes, limits);
    WireJson out;
    if (!read_json(reader, out)) return fail(reader.error().to_error());
    return out;
}

void write_json_as_msgpack(MsgpackWriter& writer, const WireJson& value)
{
    switch (value.type()) {
    case WireJson::value_t::null:
        writer.write_nil();
        break;
    case WireJson::value_t::boolean:
        writer.write_bool(value.get<bool>());
        break;
    case WireJson::value_t::number_unsigned:
        writer.write_unsigned(value.get<std::uint64_t>());
        break;
    case WireJson::value_t::number_integer:
        writer.write_signed(value.get<std::int64_t>());
        break;
    case WireJson::value_t::number_float:
        writer.write_f64(value.get<double>());
        break;
    case WireJson::value_t::string:
        writer.write_str(value.get_ref<const std::string&>());
        break;
    case WireJson::value_t::array:
        writer.write_array_header(value.size());
        for (const auto& element : value)
            write_json_as_msgpack(writer, element);
        break;
    case WireJson::value_t::object:
        writer.write_map_header(value.size());
        for (const auto& [key, element] : value.items()) {
            writer.write_str(key);
            write_json_as_msgpack(writer, element);
        }
        break;
    case WireJson::value_t::binary:
        writer.write_byte_array(value.get_binary());
        break;
    case WireJson::value_t::discarded:
        writer.write_nil();
        break;
    }
}

} // namespace velmora::protocol
