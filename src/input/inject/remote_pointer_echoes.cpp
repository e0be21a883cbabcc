#include "input/inject/remote_pointer_echoes.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace velmora::input {

void RemotePointerEchoes::injecting(model::PixelPosition pixel)
{
    std::lock_guard lock(m_mutex);
    if (m_on_the_way.size() >= capacity) {
        m_seen = m_on_the_way.front().number;
        m_on_the_way.pop_front();
    }
    m_on_the_way.push_back(Entry { ++m_injected, pixel });
}

void RemotePointerEchoes::not_injected()
{
    std::lock_guard lock(m_mutex);
    if (m_on_the_way.empty() || m_on_the_way.back().number != m_injected) return;
    m_on_the_way.pop_back();
    // Numbers stay unique: a later move gets the next one, and the failed one counts as seen.
    if (m_on_the_way.empty()) m_seen = m_injected;
}

bool RemotePointerEchoes::seen_own(model::PixelPosition at)
{
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_on_the_way.begin(), m_on_the_way.end(), [&](const Entry& entry) {
        return std::abs(entry.pixel.x - at.x) <= tolerance && std::abs(entry.pixel.y - at.y) <= tolerance;
    });
    if (found == m_on_the_way.end()) return false;
    m_seen = found->number;
    m_on_the_way.erase(m_on_the_way.begin(), std::next(found));
    if (m_on_the_way.empty()) m_seen = m_injected;
    return true;
}

EchoStanding RemotePointerEchoes::standing() const
{
    std::lock_guard lock(m_mutex);
    return EchoStanding { m_seen, m_on_the_way.size() };
}

bool RemotePointerEchoes::injected_since(const EchoStanding& standing) const
{
    std::lock_guard lock(m_mutex);
    return m_injected > standing.seen;
}

std::string RemotePointerEchoes::describe() const
{
    std::lock_guard lock(m_mutex);
    std::string text = fmt::format("{} of {} remote moves seen", m_seen, m_injected);
    if (!m_on_the_way.empty())
        text += fmt::format(", {} on the way, the oldest #{} to ({}, {})", m_on_the_way.size(),
            m_on_the_way.front().number, m_on_the_way.front().pixel.x, m_on_the_way.front().pixel.y);
    return text;
}

} // namespace velmora::input
