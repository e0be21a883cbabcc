#pragma once
// The members the relay reports online, as a test sets them: what the relay client would hand
// the core after the relay's announcements. Tests of the relay client use its own.

#include "core/presence/relay_presence_view.hpp"

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

class FakeRelayPresence final : public core::RelayPresenceView {
public:
    bool online(std::string_view device_id) const override
    {
        std::lock_guard lock(m_mutex);
        return m_members.contains(std::string(device_id));
    }
    std::vector<std::string> online_members() const override
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> ids;
        for (const auto& [id, key] : m_members)
            ids.push_back(id);
        return ids;
    }

    void put(std::string device_id, std::string key = "relay")
    {
        std::lock_guard lock(m_mutex);
        m_members.insert_or_assign(std::move(device_id), std::move(key));
    }
    void remove(const std::string& device_id)
    {
        std::lock_guard lock(m_mutex);
        m_members.erase(device_id);
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_members;
};

} // namespace velmora::testing
