#pragma once
// Checks that walk a record through its field table.

#include "model/record.hpp"

#include <cmath>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmora::model {

// True when no double anywhere in `value` is NaN or infinite. The JSON writers put null in place
// of such a number and no reader accepts null there, so a saved file holding one could never be
// read back: savers refuse such a value instead of writing it.
template <typename T> bool all_numbers_finite(const T& value)
{
    if constexpr (std::is_floating_point_v<T>) {
        return std::isfinite(value);
    } else if constexpr (is_optional_v<T>) {
        return !value.has_value() || all_numbers_finite(*value);
    } else if constexpr (is_vector_v<T>) {
        for (const auto& element : value)
            if (!all_numbers_finite(element)) return false;
        return true;
    } else if constexpr (requires { std::variant_size<T>::value; }) {
        return std::visit([](const auto& alternative) { return all_numbers_finite(alternative); }, value);
    } else if constexpr (Record<T>) {
        bool finite = true;
        for_each_field<T>(
            [&](const auto& field, auto) { finite = finite && all_numbers_finite(field.get(value)); });
        return finite;
    } else {
        return true;
    }
}

} // namespace velmora::model
