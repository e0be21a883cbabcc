#pragma once
// The members the relay reports online, each with the public key text it announced. The relay
// client's session writes it as the relay's announcements come and empties it when the relay
// goes; the process hands it to the core as a read-only view (core/presence/
// relay_presence_view.hpp), where the presence and the snapshot read it.
//
// One read-write guard; every call copies and returns, so none is held by a caller.

#include "core/presence/relay_presence_view.hpp"
#include "core/ranked_lock.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::relay {

class RelayPresence final : public core::RelayPresenceView {
public:
    using Members = std::map<std::string, std::string>;

    RelayPresence() = default;
    RelayPresence(const RelayPresence&) = delete;
    RelayPresence& operator=(const RelayPresence&) = delete;

    bool online(std::string_view device_id) const override;
    std::vector<std::string> online_members() const override;

    // The key it was announced with, when it is online.
    std::optional<std::string> key_of(std::string_view device_id) const;
    // Every member online, with its key.
    Members members() const;

    // Online with `key`; the key it was online with before, if any.
    std::optional<std::string> put(std::string device_id, std::string key);
    // Offline when it is online with `key`; true when it was.
    bool remove_if_key(const std::string& device_id, std::string_view key);
    void remove(const std::string& device_id);
    // Everyone goes; who was online.
    Members take_all();

private:
    core::RankedSharedGuarded<Members, core::LockRank::RelayPresence> m_members;
};

} // namespace velmora::relay
