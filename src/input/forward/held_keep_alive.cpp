#include "input/forward/held_keep_alive.hpp"

#include "input/keys/held_input.hpp"

#include <algorithm>

namespace velmora::input {

void HeldKeepAlive::note_sent(std::string_view target, const model::RemoteInput& input, Instant now)
{
    auto found = std::ranges::find(m_targets, target, &Target::id);
    std::optional<std::pair<core::HeldInput, bool>> item;
    if (const auto* key = std::get_if<model::KeyInput>(&input))
        item = std::pair { core::HeldInput { key->key }, key->down };
    if (const auto* button = std::get_if<model::ButtonInput>(&input))
        item = std::pair { core::HeldInput { button->button }, button->down };
    if (found == m_targets.end()) {
        if (!item || !item->second) return;
        found = m_targets.insert(m_targets.end(), Target { std::string(target), {}, now });
    }
    found->last_sent = now;
    if (!item) return;
    if (item->second)
        remember_held_input(found->held, item->first);
    else
        forget_held_input(found->held, item->first);
    if (found->held.empty()) m_targets.erase(found);
}

void HeldKeepAlive::forget(std::string_view target)
{
    std::erase_if(m_targets, [&](const Target& entry) { return entry.id == target; });
}

std::optional<std::string> HeldKeepAlive::due(Instant now) const
{
    for (const Target& target : m_targets)
        if (now - target.last_sent >= m_interval) return target.id;
    return std::nullopt;
}

std::optional<HeldKeepAlive::Instant> HeldKeepAlive::next_due() const
{
    std::optional<Instant> next;
    for (const Target& target : m_targets)
        if (!next || target.last_sent + m_interval < *next) next = target.last_sent + m_interval;
    return next;
}

} // namespace velmora::input
