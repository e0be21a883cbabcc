#include "input/receive/sender_hearing.hpp"

namespace velmora::input {

void SenderHearing::heard(std::string_view sender_id, std::string_view link_id, Instant now)
{
    std::lock_guard lock(m_mutex);
    auto found = m_heard.find(sender_id);
    if (found == m_heard.end()) found = m_heard.emplace(std::string(sender_id), Heard {}).first;
    if (found->second.link_id != link_id) found->second.link_id = std::string(link_id);
    found->second.at = now;
}

std::optional<SenderHearing::Instant> SenderHearing::last_heard(
    std::string_view sender_id, std::string_view link_id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_heard.find(sender_id);
    if (found == m_heard.end() || found->second.link_id != link_id) return std::nullopt;
    return found->second.at;
}

} // namespace velmora::input
