#include "protocol/wire/date_time_wire.hpp"

#include "base/utf8.hpp"

namespace velmora::protocol {

void WireCodec<model::DateTime>::write(MsgpackWriter& writer, const model::DateTime& value)
{
    writer.write_str(model::format_rfc3339(value).view());
}

bool WireCodec<model::DateTime>::read(MsgpackReader& reader, model::DateTime& out)
{
    std::uint8_t marker = 0;
    if (!reader.take_marker(marker)) return false;
    if (msgpack::family_of(marker) != msgpack::Family::Str)
        return refuse_item(reader, marker, model::date_time_expecting, RefusalLevel::Free);
    std::span<const std::uint8_t> bytes;
    if (!reader.read_str_or_bin(marker, bytes)) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!is_valid_utf8(text)) return reader.fail(DecodeErrorKind::Utf8, decode_text::invalid_utf8(text));
    auto parsed = model::parse_rfc3339(text);
    if (!parsed)
        return reader.fail(
            DecodeErrorKind::InvalidValue, std::string(model::date_time_parse_error_text(parsed.error())));
    out = *parsed;
    return true;
}

} // namespace velmora::protocol
