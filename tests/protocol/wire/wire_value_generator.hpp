#pragma once
// Random values of any wire type, walked over the same record table as the codec, so every
// body added to the message set is generated without further code. Values stay within what
// round-trips exactly (finite floats, valid UTF-8) and reach every length form now and then.

#include "protocol/wire/date_time_wire.hpp"
#include "protocol/wire/realtime_wire.hpp"
#include "protocol/wire/wire_codec.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace velmora::protocol::testing {

class ValueGenerator {
public:
    explicit ValueGenerator(std::uint64_t seed)
        : m_random(seed)
    {
    }

    template <typename T> T make(int depth = 0)
    {
        T value {};
        fill(value, depth);
        return value;
    }

    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : m_random() % bound; }
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    // An integer of a random magnitude class, so each encoded width shows up.
    std::uint64_t magnitude(unsigned max_bits)
    {
        static constexpr std::array<unsigned, 6> classes { 0, 7, 8, 16, 32, 64 };
        unsigned bits = classes[below(classes.size())];
        bits = std::min(bits, max_bits);
        if (bits == 0) return below(2);
        const std::uint64_t value = m_random();
        return bits >= 64 ? value : value & ((std::uint64_t { 1 } << bits) - 1);
    }

    std::size_t length(std::size_t small_max)
    {
        const auto pick = below(100);
        if (pick < 70) return below(small_max + 1);
        if (pick < 90) return 16 + below(24); // array 16 / str 8 territory
        if (pick < 98) return 256 + below(64);
        return 65536 + below(16);
    }

    std::string text()
    {
        static constexpr std::array<std::string_view, 8> pieces { "a", "Z", "0", " ", "\xc3\xa9",
            "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\"" };
        const std::size_t count = length(12);
        std::string out;
        while (out.size() < count)
            out += pieces[below(pieces.size())];
        return out;
    }

    double number()
    {
        switch (below(5)) {
        case 0:
            return 0.0;
        case 1:
            return static_cast<double>(static_cast<std::int64_t>(m_random()) % 10000);
        case 2:
            return static_cast<double>(below(1000)) / 8.0;
        default: {
            double value;
            do {
                value = std::bit_cast<double>(m_random());
            } while (!std::isfinite(value));
            return value;
        }
        }
    }

    // Mostly years 0000 to 9999 (and the hour beyond either end), fractions of every written
    // width, and a few times in a hundred any instant in the signed six-digit years the reader
    // takes.
    model::DateTime date_time()
    {
        constexpr std::int64_t year_0000 = -62'167'219'200;
        constexpr std::int64_t year_10000 = 253'402'300'800;
        constexpr std::int64_t first = -31'619'087'596'800; // -999999-01-01T00:00:00Z
        constexpr std::int64_t last = 31'494'784'780'799; // +999999-12-31T23:59:59Z
        model::DateTime at;
        at.seconds = chance(3)
            ? first + static_cast<std::int64_t>(below(last - first + 1))
            : year_0000 - 3600 + static_cast<std::int64_t>(below(year_10000 - year_0000 + 7200));
        static constexpr std::array<std::uint32_t, 4> units { 1'000'000'000, 1'000'000, 1'000, 1 };
        const std::uint32_t unit = units[below(units.size())];
        at.nanoseconds = static_cast<std::uint32_t>(below(1'000'000'000 / unit)) * unit;
        return at;
    }

    template <typename V, std::size_t I>
    static void emplace_alternative(ValueGenerator& generator, V& out, int depth)
    {
        generator.fill(out.template emplace<I>(), depth + 1);
    }

    template <typename T> void fill(T& out, int depth)
    {
        if constexpr (std::same_as<T, model::Key>) {
            const auto index = below(model::key_variant_count);
            out = index == static_cast<std::size_t>(model::KeyName::Unknown)
                ? model::Key::unknown(static_cast<std::uint32_t>(magnitude(32)))
                : model::Key(static_cast<model::KeyName>(index));
        } else if constexpr (std::same_as<T, model::Button>) {
            const auto index = below(model::button_variant_count);
            out = index == static_cast<std::size_t>(model::ButtonName::Unknown)
                ? model::Button::unknown(static_cast<std::uint8_t>(magnitude(8)))
                : model::Button(static_cast<model::ButtonName>(index));
        } else if constexpr (std::same_as<T, model::DateTime>) {
            out = date_time();
        } else if constexpr (std::same_as<T, bool>) {
            out = chance(50);
        } else if constexpr (std::integral<T> && std::is_signed_v<T>) {
            const auto value = static_cast<T>(magnitude(sizeof(T) * 8));
            out = chance(50) ? value : static_cast<T>(-value);
        } else if constexpr (std::integral<T>) {
            out = static_cast<T>(magnitude(sizeof(T) * 8));
        } else if constexpr (std::same_as<T, double>) {
            out = number();
        } else if constexpr (std::same_as<T, std::string>) {
            out = text();
        } else if constexpr (model::is_optional_v<T>) {
            if (chance(60)) fill(out.emplace(), depth);
        } else if constexpr (detail::ByteSequence<T>) {
            out.resize(length(40));
            for (auto& byte : out)
                byte = static_cast<std::uint8_t>(m_random());
        } else if constexpr (detail::is_byte_array_v<T>) {
            for (auto& byte : out)
                byte = static_cast<std::uint8_t>(m_random());
        } else if constexpr (detail::List<T>) {
            // Lists of records stay short below the top, so messages keep a moderate size.
            const std::size_t count = depth > 2 ? below(3) : (chance(10) ? 16 + below(4) : below(5));
            out.resize(count);
            for (auto& element : out)
                fill(element, depth + 1);
        } else if constexpr (WireUnion<T>) {
            using Filler = void (*)(ValueGenerator&, T&, int);
            static constexpr auto fillers = []<std::size_t... I>(std::index_sequence<I...>)
            {
                return std::array<Filler, sizeof...(I)> { &emplace_alternative<T, I>... };
            }
            (std::make_index_sequence<std::variant_size_v<T>> {});
            fillers[below(fillers.size())](*this, out, depth);
        } else if constexpr (model::Record<T>) {
            model::for_each_field<T>([&](const auto& field, auto) { fill(field.get(out), depth + 1); });
        } else if constexpr (detail::UnitEnum<T>) {
            out = static_cast<T>(below(model::variant_count<T>));
        } else if constexpr (std::is_empty_v<T>) {
            // A unit variant.
        } else {
            static_assert(sizeof(T) == 0, "no generator for this type");
        }
    }

    std::mt19937_64 m_random;
};

// One random edit of non-empty `bytes`, drawn from the first `kinds` of: overwrite a byte,
// cut the rest off, insert a byte, remove a byte.
inline void edit_at_random(std::vector<std::uint8_t>& bytes, ValueGenerator& generator, std::uint64_t kinds)
{
    const auto at = generator.below(bytes.size());
    switch (generator.below(kinds)) {
    case 0:
        bytes[at] = static_cast<std::uint8_t>(generator.below(256));
        break;
    case 1:
        bytes.resize(at);
        break;
    case 2:
        bytes.insert(
            bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(generator.below(256)));
        break;
    default:
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    }
}

} // namespace velmora::protocol::testing
