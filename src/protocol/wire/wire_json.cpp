#include "protocol/wire/wire_json.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <string>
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

// Collects the text in chunks, so the sink is called per chunk rather than per token.
class JsonTextOut {
public:
    explicit JsonTextOut(const JsonTextSink& sink)
        : m_sink(sink)
    {
    }
    ~JsonTextOut() { flush(); }
    JsonTextOut(const JsonTextOut&) = delete;
    JsonTextOut& operator=(const JsonTextOut&) = delete;

    void put(std::string_view text)
    {
        m_buffer.append(text);
        if (m_buffer.size() >= chunk_length) flush();
    }
    void put_indent(std::size_t depth) { m_buffer.append(depth * 2, ' '); }
    void flush()
    {
        if (m_buffer.empty()) return;
        m_sink(m_buffer);
        m_buffer.clear();
    }

private:
    static constexpr std::size_t chunk_length = 64 * 1024;
    const JsonTextSink& m_sink;
    std::string m_buffer;
};

std::string json_scalar_text(const WireJson& value)
{
    return value.dump(-1, ' ', false, WireJson::error_handler_t::replace);
}

// The same walk as read_json, writing text instead of nodes: recursive over the nesting, which
// the reader's budget bounds.
bool write_json_text(MsgpackReader& reader, JsonTextOut& out, std::size_t depth)
{
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    const Family family = msgpack::family_of(marker);
    if (msgpack::is_scalar(family)) {
        Scalar scalar;
        if (!reader.read_scalar(marker, scalar)) return false;
        switch (scalar.kind) {
        case Scalar::Kind::Nil:
            out.put("null");
            break;
        case Scalar::Kind::Boolean:
            out.put(scalar.boolean ? "true" : "false");
            break;
        case Scalar::Kind::Unsigned:
            out.put(std::to_string(scalar.unsigned_value));
            break;
        case Scalar::Kind::Signed:
            out.put(std::to_string(scalar.signed_value));
            break;
        default:
            out.put(json_scalar_text(WireJson(scalar.float_value)));
        }
        return true;
    }
    // Opens a container; false when it is empty, which is written whole.
    auto open = [&](std::uint32_t count, std::string_view empty, std::string_view opening) {
        if (count == 0) {
            out.put(empty);
            return false;
        }
        out.put(opening);
        return true;
    };
    auto next = [&](std::uint32_t i) {
        if (i > 0) out.put(",\n");
        out.put_indent(depth + 1);
    };
    auto close = [&](std::string_view closing) {
        out.put("\n");
        out.put_indent(depth);
        out.put(closing);
    };
    std::span<const std::uint8_t> bytes;
    std::uint32_t count = 0;
    switch (family) {
    case Family::Str: {
        if (!reader.read_str_or_bin(marker, bytes)) return false;
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!is_valid_utf8(text)) return reader.fail(DecodeErrorKind::Utf8, decode_text::invalid_utf8(text));
        out.put(json_scalar_text(WireJson(std::string(text))));
        return true;
    }
    case Family::Bin:
        if (!reader.read_str_or_bin(marker, bytes)) return false;
        if (!open(static_cast<std::uint32_t>(bytes.size()), "[]", "[\n")) return true;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            next(static_cast<std::uint32_t>(i));
            out.put(std::to_string(bytes[i]));
        }
        close("]");
        return true;
    case Family::Array:
        if (!reader.read_length(marker, count) || !reader.enter_level()) return false;
        if (open(count, "[]", "[\n")) {
            for (std::uint32_t i = 0; i < count; ++i) {
                next(i);
                if (!write_json_text(reader, out, depth + 1)) return false;
            }
            close("]");
        }
        reader.leave_level();
        return true;
    case Family::Map:
        if (!reader.read_length(marker, count) || !reader.enter_level()) return false;
        if (open(count, "{}", "{\n")) {
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string key;
                if (!read_text(reader, key)) return false;
                next(i);
                out.put(json_scalar_text(WireJson(std::move(key))));
                out.put(": ");
                if (!write_json_text(reader, out, depth + 1)) return false;
            }
            close("}");
        }
        reader.leave_level();
        return true;
    default:
        return refuse_item(reader, marker, "a value with a JSON form", RefusalLevel::Free);
    }
}

} // namespace

Result<void> write_msgpack_as_json_text(
    std::span<const std::uint8_t> bytes, const JsonTextSink& out, const WireLimits& limits)
{
    MsgpackReader reader(bytes, limits);
    JsonTextOut text(out);
    if (!write_json_text(reader, text, 0)) return fail(reader.error().to_error());
    return {};
}

std::size_t json_text_nesting(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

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
