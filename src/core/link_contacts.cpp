#include "core/link_contacts.hpp"

#include "base/base64.hpp"
#include "core/trust.hpp"
#include "model/device_key.hpp"

namespace velmora::core {

void record_channel_peer(AppCore& core, std::span<const std::uint8_t> static_key, boost::asio::ip::address ip)
{
    const auto device_id = model::device_id_from_public_key(static_key);
    const auto key_text = base64url_encode(static_key);
    const auto now = core.services.clock.now();
    auto peers = core.lan_peers.write();
    auto found = peers->find(device_id);
    if (found == peers->end() || found->second.public_key != key_text) return;
    found->second.last_contact = now;
    found->second.address.ip = ip;
}

} // namespace velmora::core
