#include "evtap/x11/x11_injection_record.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velmora::evtap::x11 {

void InjectionRecord::note(const InjectedEvent& event)
{
    std::lock_guard lock(m_mutex);
    auto& pending = m_pending[static_cast<std::size_t>(event.kind)];
    if (pending.size() >= capacity) pending.pop_front();
    pending.push_back(event);
}

bool InjectionRecord::take(const InjectedEvent& seen)
{
    std::lock_guard lock(m_mutex);
    auto& pending = m_pending[static_cast<std::size_t>(seen.kind)];
    const auto found = std::find(pending.begin(), pending.end(), seen);
    if (found == pending.end()) return false;
    pending.erase(pending.begin(), std::next(found));
    return true;
}

std::string injected_event_text(const InjectedEvent& event)
{
    switch (event.kind) {
    case InjectedKind::Key:
        return fmt::format("key {} {}", event.code, event.down ? "down" : "up");
    case InjectedKind::Button:
        return fmt::format("button {} {}", event.code, event.down ? "down" : "up");
    case InjectedKind::Motion:
        break;
    }
    return fmt::format("motion to ({}, {})", event.at.x, event.at.y);
}

std::string InjectionRecord::describe(InjectedKind kind) const
{
    std::lock_guard lock(m_mutex);
    const auto& pending = m_pending[static_cast<std::size_t>(kind)];
    if (pending.empty()) return "nothing";
    if (pending.size() == 1) return "1 entry: " + injected_event_text(pending.front());
    return fmt::format("{} entries, the oldest {}, the newest {}", pending.size(),
        injected_event_text(pending.front()), injected_event_text(pending.back()));
}

} // namespace velmora::evtap::x11
