#include "relay/relay_session_core.hpp"

#include "base/base64.hpp"
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"
#include "relay/relay_core_reads.hpp"

namespace velmora::relay {

AppCoreSessionCore::AppCoreSessionCore(std::shared_ptr<core::AppCore> core, const Environment& environment,
    std::string relay_url, std::string own_key_text, std::string group_secret_text)
    : m_core(std::move(core))
    , m_environment(environment)
    , m_relay_url(std::move(relay_url))
    , m_own_key_text(std::move(own_key_text))
    , m_group_secret(std::move(group_secret_text))
{
}

std::vector<core::RelayPeerKey> AppCoreSessionCore::peer_keys()
{
    return core::relay_peer_keys(*m_core);
}

bool AppCoreSessionCore::is_lan_reachable(const std::string& device_id)
{
    return m_core->lan_peers().is_reachable(device_id);
}

void AppCoreSessionCore::wake_lan_presence()
{
    m_core->lifecycle().network_changed().notify();
}

void AppCoreSessionCore::emit_snapshot()
{
    core::emit_snapshot(*m_core);
}

void AppCoreSessionCore::close_relay_link(const std::string& device_id)
{
    m_core->ports().network->close_peer_link_on_path(device_id, model::ConnectionPath::Relay);
}

void AppCoreSessionCore::greet_peer(const std::string& device_id)
{
    m_core->ports().network->greet_relay_peer(device_id);
}

std::uint64_t AppCoreSessionCore::membership_epoch()
{
    return m_core->lifecycle().membership_generation();
}

std::string AppCoreSessionCore::own_key_text()
{
    return core::device_identity(*m_core).publicKey;
}

std::optional<RelaySessionEnd> AppCoreSessionCore::recheck(Instant now)
{
    (void)now;
    switch (relay_wanted_now(*m_core)) {
    case RelayWanted::Exiting:
        return RelaySessionEnd::Stop;
    case RelayWanted::NotAllowed:
    case RelayWanted::NoGroup:
        return RelaySessionEnd::NotWanted;
    case RelayWanted::Wanted:
        break;
    }
    // The secrets are compared as bytes: another spelling of the same secret is the same group.
    auto current = group_secret_text(m_core->group());
    auto current_bytes = base64url_decode(current.view());
    if (!current_bytes) return RelaySessionEnd::NotWanted;
    auto signed_in_bytes = base64url_decode(m_group_secret.view());
    const bool same_secret = signed_in_bytes && *signed_in_bytes == *current_bytes;
    model::wipe_secret(current_bytes->data(), current_bytes->size());
    if (signed_in_bytes) model::wipe_secret(signed_in_bytes->data(), signed_in_bytes->size());
    if (!same_secret) return RelaySessionEnd::Reconfigure;
    if (configured_relay_url(m_core->group(), m_environment) != m_relay_url)
        return RelaySessionEnd::Reconfigure;
    if (own_key_text() != m_own_key_text) return RelaySessionEnd::Reconfigure;
    return std::nullopt;
}

} // namespace velmora::relay
