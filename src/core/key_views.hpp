#pragma once
// Sets of texts (public keys, device ids) that a merge looks up many times. One flat table of
// positions, no node per entry; the hash is seeded once per process, so peer-chosen texts
// cannot be made to crowd one slot. Nothing iterates the table, so its order never shows.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::core {

// The texts must outlive the set.
class KeyViews {
public:
    KeyViews() = default;
    KeyViews(std::initializer_list<std::string_view> keys);

    void reserve(std::size_t count);
    // The key's position in insertion order, and whether it was new.
    std::pair<std::size_t, bool> insert(std::string_view key);
    bool contains(std::string_view key) const { return find(key).has_value(); }
    // The key's position in insertion order.
    std::optional<std::size_t> find(std::string_view key) const;
    std::size_t size() const { return m_keys.size(); }

private:
    struct Slot {
        std::uint32_t tag = 0; // high bits of the key's hash: most mismatches end here
        std::uint32_t position = 0; // + 1; 0 is empty
    };
    // The key's slot, or the empty one it would take.
    std::size_t slot_of(std::string_view key, std::uint64_t hash) const;
    void rebuild(std::size_t slot_count);

    std::vector<std::string_view> m_keys;
    std::vector<std::uint64_t> m_hashes; // by position
    std::vector<Slot> m_slots;
};

} // namespace velmora::core
