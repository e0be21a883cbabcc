#pragma once
// A core made directly from fixed parts (fixed identity, fixed listening port, no files or
// sockets) on the harness's manual clock and recording ports, and builders for what its tables
// hold, so snapshots of it can be compared as text.

#include "base/base64.hpp"
#include "core/app_core.hpp"
#include "core/support/core_harness.hpp"
#include "model/device_key.hpp"

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmora::testing {

inline constexpr std::uint16_t fixture_tcp_port = 45123;

// The identity of computer `seed`: a real key pair, its id and key text.
inline model::DeviceIdentity identity_of(
    std::uint64_t seed, std::string name, model::Platform platform = model::Platform::Windows)
{
    SeededRandom random(seed);
    auto pair = model::generate_device_keypair(random);
    EXPECT_TRUE(pair);
    return { model::device_id_from_public_key(pair->public_key), std::move(name), platform,
        model::public_key_text(pair->public_key) };
}

inline model::GroupMember stored_member(const model::DeviceIdentity& identity, bool paused = false)
{
    // What the file holds for presence is stale on purpose: the snapshot must rewrite it.
    return { identity.id, identity.name, identity.platform, identity.publicKey, false, paused, 123456789 };
}

inline core::LanPeer lan_peer_of(const model::DeviceIdentity& identity, const char* ip, std::uint16_t port)
{
    core::LanPeer peer;
    peer.id = identity.id;
    peer.name = identity.name;
    peer.public_key = identity.publicKey;
    peer.platform = identity.platform;
    peer.address = { boost::asio::ip::make_address(ip), port, static_cast<std::uint16_t>(port + 1) };
    return peer;
}

inline std::shared_ptr<core::AppCore> fixture_core(CoreHarness& harness, const model::DeviceIdentity& own)
{
    core::AppCore::Parts parts;
    parts.state_path = harness.state_file();
    // Commands save what they change, so the fixture saves like a started core.
    parts.store = core::make_state_file_store(model::StateFileServices {
        *harness.files, *harness.protector, harness.environment, harness.host_name, system_random() });
    parts.persisted.device.identity = own;
    parts.persisted.settings.relayUrl = "wss://relay.example.net/v2/connect";
    parts.tcp_port = fixture_tcp_port;
    parts.udp_port = fixture_tcp_port + 1;
    return std::make_shared<core::AppCore>(harness.core_services(), std::move(parts));
}

inline void add_peer(core::AppCore& core, core::LanPeer peer)
{
    core.lan_peers().put(std::move(peer));
}

} // namespace velmora::testing
