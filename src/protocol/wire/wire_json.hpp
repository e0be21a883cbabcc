#pragma once
// A readable JSON view of wire values, for developer tools and tests; nothing in the program's
// own traffic uses it. The view has exactly the shape of the canonical MessagePack form:
// records are objects with their keys in writer order, byte sequences are arrays of integers,
// absent optional values are null, enums are a name or a one-entry object.

#include "base/error.hpp"
#include "protocol/wire/wire_codec.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

namespace velmora::protocol {

using WireJson = nlohmann::ordered_json;

// Any MessagePack value as JSON: maps need text keys; bin becomes an array of integers; ext
// values are refused. The nesting budget of `limits` applies.
Result<WireJson> msgpack_to_json(std::span<const std::uint8_t> bytes, const WireLimits& limits = {});

// Receives JSON text piece by piece.
using JsonTextSink = std::function<void(std::string_view)>;

// Any MessagePack value as JSON text laid out like WireJson::dump(2), handed to `out` in pieces
// as it is read, so the output never exists as a tree (or whole) in memory. Refuses what
// msgpack_to_json refuses; on a refusal part of the text may already have been handed over. A
// map key given twice appears twice (the tree keeps one).
Result<void> write_msgpack_as_json_text(
    std::span<const std::uint8_t> bytes, const JsonTextSink& out, const WireLimits& limits = {});

// How deeply arrays and objects nest in JSON text (0 for a scalar), found without parsing it.
std::size_t json_text_nesting(std::string_view text);

// Writes a JSON value as MessagePack: integers in their shortest form, other numbers as float
// 64, objects as maps keyed by text, in the object's order.
void write_json_as_msgpack(MsgpackWriter& writer, const WireJson& value);

template <typename T> WireJson to_wire_json(const T& value);

namespace detail {

template <WireUnion V, std::size_t I> WireJson alternative_to_json(const V& value)
{
    using Definition = UnionDefinition<V>;
    const std::string name(Definition::names[I]);
    if constexpr (Definition::shapes[I] == VariantShape::Unit) {
        return WireJson(name);
    } else {
        WireJson object = WireJson::object();
        object[name] = to_wire_json(std::get<I>(value));
        return object;
    }
}

} // namespace detail

template <typename T> WireJson to_wire_json(const T& value)
{
    if constexpr (CustomWireCodec<T>) {
        // A type with its own codec is shown as its canonical bytes read back generically.
        MsgpackWriter writer;
        WireCodec<T>::write(writer, value);
        auto json = msgpack_to_json(writer.bytes());
        return json ? *json : WireJson();
    } else if constexpr (
        std::same_as<T,
            bool> || std::integral<T> || std::same_as<T, double> || std::same_as<T, std::string>) {
        return WireJson(value);
    } else if constexpr (model::is_optional_v<T>) {
        return value ? to_wire_json(*value) : WireJson(nullptr);
    } else if constexpr (detail::ByteSequence<T> || detail::is_byte_array_v<T>) {
        WireJson array = WireJson::array();
        for (std::uint8_t byte : value)
            array.push_back(byte);
        return array;
    } else if constexpr (detail::List<T>) {
        WireJson array = WireJson::array();
        for (const auto& element : value)
            array.push_back(to_wire_json(element));
        return array;
    } else if constexpr (WireUnion<T>) {
        using Converter = WireJson (*)(const T&);
        static constexpr auto converters = []<std::size_t... I>(std::index_sequence<I...>)
        {
            return std::array<Converter, sizeof...(I)> { &detail::alternative_to_json<T, I>... };
        }
        (std::make_index_sequence<std::variant_size_v<T>> {});
        return converters[value.index()](value);
    } else if constexpr (model::Record<T>) {
        WireJson object = WireJson::object();
        model::for_each_field<T>([&](const auto& field, auto) {
            if (!field.omitted(value)) object[std::string(field.name)] = to_wire_json(field.get(value));
        });
        return object;
    } else if constexpr (detail::UnitEnum<T>) {
        return WireJson(std::string(model::enum_name(value)));
    } else {
        static_assert(sizeof(T) == 0, "type without a wire form");
    }
}

} // namespace velmora::protocol
