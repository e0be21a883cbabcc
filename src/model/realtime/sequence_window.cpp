#include "model/realtime/sequence_window.hpp"

#include <algorithm>

namespace velmora::model {

SequenceWindow::SequenceWindow(SequenceWindowConfig config)
    : m_config(config)
{
    m_config.sessions_per_sender = std::max<std::size_t>(m_config.sessions_per_sender, 1);
}

std::span<const SessionSequence> SequenceWindow::sessions(std::string_view sender_device_id) const
{
    const auto found = m_senders.find(sender_device_id);
    if (found == m_senders.end()) return {};
    return found->second;
}

std::vector<SessionSequence>& SequenceWindow::sessions_of(std::string_view sender_device_id)
{
    if (const auto found = m_senders.find(sender_device_id); found != m_senders.end()) return found->second;
    // The one allocation per sender: its list is reserved at full size, so accepting, moving and
    // evicting entries later never reallocates.
    auto& list = m_senders.try_emplace(std::string(sender_device_id)).first->second;
    list.reserve(m_config.sessions_per_sender);
    return list;
}

bool accept_datagram_sequence(SequenceWindow& window, std::string_view sender_device_id,
    const SessionId& session_id, std::uint64_t sequence)
{
    auto& list = window.sessions_of(sender_device_id);
    const auto found = std::find_if(list.begin(), list.end(),
        [&](const SessionSequence& entry) { return entry.session_id == session_id; });
    if (found != list.end()) {
        if (found->highest_sequence >= sequence) return false;
        found->highest_sequence = sequence;
        // Most recently accepted goes to the back.
        std::rotate(found, found + 1, list.end());
        return true;
    }
    if (list.size() >= window.m_config.sessions_per_sender) list.erase(list.begin());
    list.push_back(SessionSequence { session_id, sequence });
    return true;
}

} // namespace velmora::model
