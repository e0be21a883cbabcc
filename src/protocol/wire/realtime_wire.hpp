#pragma once
// Wire forms of the real-time input vocabulary: keys and buttons (a name, or a one-entry map
// from "Unknown" to the raw code), and the two data-carrying enums of a real-time payload.

#include "model/input/keys.hpp"
#include "model/input/remote_input.hpp"
#include "model/realtime/datagram_payload.hpp"
#include "protocol/wire/wire_codec.hpp"

namespace velmora::protocol {

// A named variant travels as its bare name; Unknown as {"Unknown": code}.
template <> struct WireCodec<model::Key> {
    static void write(MsgpackWriter& writer, const model::Key& key);
    static bool read(MsgpackReader& reader, model::Key& out);
    static std::string expecting() { return model::expecting_enum<model::KeyName>(); }
};

template <> struct WireCodec<model::Button> {
    static void write(MsgpackWriter& writer, const model::Button& button);
    static bool read(MsgpackReader& reader, model::Button& out);
    static std::string expecting() { return model::expecting_enum<model::ButtonName>(); }
};

template <> struct UnionDefinition<model::RemoteInput> {
    static constexpr std::string_view name = "RemoteInput";
    static constexpr auto& names = model::EnumDefinition<model::RemoteInputKind>::names;
    static constexpr std::array shapes { VariantShape::Struct, VariantShape::Struct, VariantShape::Struct,
        VariantShape::Struct, VariantShape::Unit };
};

template <> struct UnionDefinition<model::DatagramEvent> {
    static constexpr std::string_view name = "DatagramEvent";
    static constexpr auto& names = model::EnumDefinition<model::DatagramEventKind>::names;
    static constexpr std::array shapes { VariantShape::Newtype, VariantShape::Struct };
};

} // namespace velmora::protocol
