#pragma once
// The session loop's view of the program's core and of the member links: each read copies
// under its own lock and releases it at once.

#include "core/relay_view.hpp"
#include "relay/relay_peer_links.hpp"
#include "relay/relay_session_state.hpp"

#include <memory>
#include <string>

namespace velmora {
class Environment;
}

namespace velmora::relay {

class CoreSessionCore final : public RelaySessionCore {
public:
    // `relay_url`, `own_key_text` and `group_secret_text` are what the connection signed in with.
    CoreSessionCore(std::shared_ptr<core::RelayView> core, std::shared_ptr<RelayPeerLinks> links,
        const Environment& environment, std::string relay_url, std::string own_key_text,
        std::string group_secret_text);

    std::vector<core::RelayPeerKey> peer_keys() override;
    bool is_lan_reachable(const std::string& device_id) override;
    void wake_lan_presence() override;
    void emit_snapshot() override;
    void close_relay_link(const std::string& device_id) override;
    void greet_peer(const std::string& device_id) override;
    std::uint64_t membership_epoch() override;
    std::string own_key_text() override;
    std::optional<RelaySessionEnd> recheck(Instant now) override;

private:
    std::shared_ptr<core::RelayView> m_core;
    std::shared_ptr<RelayPeerLinks> m_links;
    const Environment& m_environment;
    std::string m_relay_url;
    std::string m_own_key_text;
    model::SecretText m_group_secret;
};

} // namespace velmora::relay
