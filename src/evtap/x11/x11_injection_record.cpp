#include "evtap/x11/x11_injection_record.hpp"

#include <algorithm>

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

} // namespace velmora::evtap::x11
