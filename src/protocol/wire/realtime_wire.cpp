#include "protocol/wire/realtime_wire.hpp"

namespace velmora::protocol {

namespace {

// Key and Button share one form: unit variants by name, and an Unknown variant carrying its
// code. `Code` is the code's integer type (u32 for keys, u8 for buttons).
template <typename Name, typename Code> bool read_coded_variant(MsgpackReader& reader, Name& name, Code& code)
{
    constexpr auto& names = model::EnumDefinition<Name>::names;
    constexpr std::size_t unknown = names.size() - 1;
    VariantHead head;
    if (!read_variant_head(reader, names, head)) return false;
    name = static_cast<Name>(head.index);
    if (head.index != unknown) return !head.in_map || read_unit_value(reader);
    if (!head.in_map) return refuse_bare_variant(reader, VariantShape::Newtype);
    return read_integer(reader, code);
}

template <typename Name>
void write_coded_variant(MsgpackWriter& writer, Name name, bool is_unknown, std::uint64_t code)
{
    if (!is_unknown) {
        writer.write_str(model::enum_name(name));
        return;
    }
    writer.write_map_header(1);
    writer.write_str(model::enum_name(name));
    writer.write_unsigned(code);
}

} // namespace

void WireCodec<model::Key>::write(MsgpackWriter& writer, const model::Key& key)
{
    write_coded_variant(writer, key.name(), key.is_unknown(), key.code());
}

bool WireCodec<model::Key>::read(MsgpackReader& reader, model::Key& out)
{
    model::KeyName name {};
    std::uint32_t code = 0;
    if (!read_coded_variant(reader, name, code)) return false;
    out = name == model::KeyName::Unknown ? model::Key::unknown(code) : model::Key(name);
    return true;
}

void WireCodec<model::Button>::write(MsgpackWriter& writer, const model::Button& button)
{
    write_coded_variant(writer, button.name(), button.is_unknown(), button.code());
}

bool WireCodec<model::Button>::read(MsgpackReader& reader, model::Button& out)
{
    model::ButtonName name {};
    std::uint8_t code = 0;
    if (!read_coded_variant(reader, name, code)) return false;
    out = name == model::ButtonName::Unknown ? model::Button::unknown(code) : model::Button(name);
    return true;
}

} // namespace velmora::protocol
