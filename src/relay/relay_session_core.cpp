#include "relay/relay_session_core.hpp"

#include "base/base64.hpp"
#include "relay/relay_core_reads.hpp"

namespace velmora::relay {

CoreSessionCore::CoreSessionCore(std::shared_ptr<core::RelayView> core, std::shared_ptr<RelayPeerLinks> links,
    const Environment& environment, std::string relay_url, std::string own_key_text,
    std::string group_secret_text)
    : m_core(std::move(core))
    , m_links(std::move(links))
    , m_environment(environment)
    , m_relay_url(std::move(relay_url))
    , m_own_key_text(std::move(own_key_text))
    , m_group_secret(std::move(group_secret_text))
{
}

std::vector<core::RelayPeerKey> CoreSessionCore::peer_keys()
{
    return m_core->relay_peer_keys();
}

bool CoreSessionCore::is_lan_reachable(const std::string& device_id)
{
    return m_core->is_lan_reachable(device_id);
}

void CoreSessionCore::wake_lan_presence()
{
    m_core->wake_lan_presence();
}

void CoreSessionCore::emit_snapshot()
{
    m_core->emit_snapshot();
}

void CoreSessionCore::close_relay_link(const std::string& device_id)
{
    m_links->close_relay_link(device_id);
}

void CoreSessionCore::greet_peer(const std::string& device_id)
{
    m_links->greet_peer(device_id);
}

std::uint64_t CoreSessionCore::membership_epoch()
{
    return m_core->membership_generation();
}

std::string CoreSessionCore::own_key_text()
{
    return m_core->own_public_key();
}

std::optional<RelaySessionEnd> CoreSessionCore::recheck(Instant now)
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
    auto current = m_core->group_secret_text();
    auto current_bytes = base64url_decode(current.view());
    if (!current_bytes) return RelaySessionEnd::NotWanted;
    auto signed_in_bytes = base64url_decode(m_group_secret.view());
    const bool same_secret = signed_in_bytes && *signed_in_bytes == *current_bytes;
    model::wipe_secret(current_bytes->data(), current_bytes->size());
    if (signed_in_bytes) model::wipe_secret(signed_in_bytes->data(), signed_in_bytes->size());
    if (!same_secret) return RelaySessionEnd::Reconfigure;
    if (configured_relay_url(*m_core, m_environment) != m_relay_url) return RelaySessionEnd::Reconfigure;
    if (own_key_text() != m_own_key_text) return RelaySessionEnd::Reconfigure;
    return std::nullopt;
}

} // namespace velmora::relay
