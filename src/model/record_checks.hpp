#pragma once
// Checks that walk a record through its field table.

#include "model/record.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmora::model {

// The key of the first field (in declaration order, depth first) whose value is NaN or an
// infinity; `key` names `value` itself.
template <typename T>
std::optional<std::string_view> first_non_finite_field(const T& value, std::string_view key = {})
{
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) return key;
        return std::nullopt;
    } else if constexpr (is_optional_v<T>) {
        if (value) return first_non_finite_field(*value, key);
        return std::nullopt;
    } else if constexpr (requires { std::variant_size<T>::value; }) {
        return std::visit(
            [&](const auto& alternative) { return first_non_finite_field(alternative, key); }, value);
    } else if constexpr (Record<T>) {
        std::optional<std::string_view> found;
        for_each_field<T>([&](const auto& field, auto) {
            if (!found) found = first_non_finite_field(field.get(value), field.name);
        });
        return found;
    } else if constexpr (requires {
                             typename T::value_type;
                             value.begin();
                         }
        && !std::is_same_v<T, std::string>) {
        for (const auto& element : value)
            if (auto found = first_non_finite_field(element, key)) return found;
        return std::nullopt;
    } else {
        return std::nullopt;
    }
}

// True when no double anywhere in `value` is NaN or infinite. The JSON writers put null in place
// of such a number and no reader accepts null there, so a saved file holding one could never be
// read back: savers refuse such a value instead of writing it.
template <typename T> bool all_numbers_finite(const T& value)
{
    return !first_non_finite_field(value).has_value();
}

} // namespace velmora::model
