#include "core/key_views.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>

namespace velmora::core {
namespace {

struct HashSecrets {
    std::uint64_t words[4];
};

const HashSecrets& process_secrets()
{
    static const HashSecrets secrets = [] {
        std::random_device device;
        HashSecrets made;
        for (std::uint64_t& word : made.words)
            word = (std::uint64_t { device() } << 32) ^ device() ^ 1; // odd, never zero
        return made;
    }();
    return secrets;
}

// The 128-bit product folded to 64 bits.
std::uint64_t folded_product(std::uint64_t left, std::uint64_t right)
{
    // __extension__: GCC's 128-bit integer is not ISO C++, and -Wpedantic says so.
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(left) * right;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t word_at(std::string_view text, std::size_t at)
{
    std::uint64_t word = 0;
    if (at + 8 <= text.size()) {
        std::memcpy(&word, text.data() + at, 8);
    } else {
        for (std::size_t i = at; i < text.size(); ++i)
            word |= std::uint64_t { static_cast<unsigned char>(text[i]) } << (8 * (i - at));
    }
    return word;
}

// Sixteen bytes at a time through a keyed multiply; the chunks do not wait on each other.
std::uint64_t hash_text(std::string_view text)
{
    const HashSecrets& secrets = process_secrets();
    std::uint64_t hash = text.size() * 0x9e3779b97f4a7c15ULL;
    for (std::size_t at = 0; at < text.size(); at += 16)
        hash ^= folded_product(
            word_at(text, at) ^ secrets.words[0] ^ at, word_at(text, at + 8) ^ secrets.words[1]);
    return folded_product(hash ^ secrets.words[2], secrets.words[3]);
}

} // namespace

KeyViews::KeyViews(std::initializer_list<std::string_view> keys)
{
    reserve(keys.size());
    for (std::string_view key : keys)
        insert(key);
}

void KeyViews::reserve(std::size_t count)
{
    m_keys.reserve(count);
    m_hashes.reserve(count);
    // At most half full.
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(count * 2, 8));
    if (wanted > m_slots.size()) rebuild(wanted);
}

void KeyViews::rebuild(std::size_t slot_count)
{
    m_slots.assign(slot_count, Slot {});
    for (std::size_t position = 0; position < m_keys.size(); ++position) {
        const std::uint64_t hash = m_hashes[position];
        m_slots[slot_of(m_keys[position], hash)]
            = Slot { static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(position + 1) };
    }
}

std::size_t KeyViews::slot_of(std::string_view key, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& held = m_slots[slot];
        if (held.position == 0) return slot;
        if (held.tag == tag && m_keys[held.position - 1] == key) return slot;
    }
}

std::pair<std::size_t, bool> KeyViews::insert(std::string_view key)
{
    if ((m_keys.size() + 1) * 2 > m_slots.size()) rebuild(std::max<std::size_t>(m_slots.size() * 2, 8));
    const std::uint64_t hash = hash_text(key);
    const std::size_t slot = slot_of(key, hash);
    if (m_slots[slot].position != 0) return { m_slots[slot].position - 1, false };
    m_keys.push_back(key);
    m_hashes.push_back(hash);
    m_slots[slot]
        = Slot { static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(m_keys.size()) };
    return { m_keys.size() - 1, true };
}

std::optional<std::size_t> KeyViews::find(std::string_view key) const
{
    if (m_slots.empty()) return std::nullopt;
    const std::uint32_t position = m_slots[slot_of(key, hash_text(key))].position;
    if (position == 0) return std::nullopt;
    return position - 1;
}

} // namespace velmora::core
