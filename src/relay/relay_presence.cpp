#include "relay/relay_presence.hpp"

#include <utility>

namespace velmora::relay {

bool RelayPresence::online(std::string_view device_id) const
{
    return m_members.with_read(
        [&](const Members& members) { return members.contains(std::string(device_id)); });
}

std::vector<std::string> RelayPresence::online_members() const
{
    return m_members.with_read([](const Members& members) {
        std::vector<std::string> ids;
        ids.reserve(members.size());
        for (const auto& [id, key] : members)
            ids.push_back(id);
        return ids;
    });
}

std::optional<std::string> RelayPresence::key_of(std::string_view device_id) const
{
    return m_members.with_read([&](const Members& members) -> std::optional<std::string> {
        auto found = members.find(std::string(device_id));
        if (found == members.end()) return std::nullopt;
        return found->second;
    });
}

RelayPresence::Members RelayPresence::members() const
{
    return m_members.copy();
}

std::optional<std::string> RelayPresence::put(std::string device_id, std::string key)
{
    return m_members.with_write([&](Members& members) {
        auto& slot = members[std::move(device_id)];
        auto before = slot.empty() ? std::nullopt : std::optional<std::string>(slot);
        slot = std::move(key);
        return before;
    });
}

bool RelayPresence::remove_if_key(const std::string& device_id, std::string_view key)
{
    return m_members.with_write([&](Members& members) {
        auto found = members.find(device_id);
        if (found == members.end() || found->second != key) return false;
        members.erase(found);
        return true;
    });
}

void RelayPresence::remove(const std::string& device_id)
{
    m_members.with_write([&](Members& members) { members.erase(device_id); });
}

RelayPresence::Members RelayPresence::take_all()
{
    return m_members.with_write([](Members& members) { return std::exchange(members, {}); });
}

} // namespace velmora::relay
