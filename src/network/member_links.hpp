#pragma once
// Outgoing links to the members of this computer's group: whether to try the local network,
// whether the relay may carry the link, how long each attempt may take and which error the
// caller gets when no path works. Every call opens a new connection or relay session; nothing
// is cached here (the real-time stream keeps its own link, realtime_stream.hpp).

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "model/group_state.hpp"
#include "model/payload/snapshot_parts.hpp"
#include "network/network_context.hpp"
#include "protocol/secure/secure_link.hpp"
#include "protocol/wire/wire_message.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::network {

enum class LinkPurpose : std::uint8_t { Control = 0, Realtime = 1, Video = 2 };

// A link and the path it was opened over: Lan or Relay.
struct MemberLink {
    secure::SecureLink link;
    model::ConnectionPath path = model::ConnectionPath::Lan;
};

// The group's policy; all off without a group or without a policy.
model::GroupInternetPolicy group_internet_policy(core::AppCore& core);
// group_internet_policy(core).fallbackEnabled without copying the policy.
bool group_fallback_enabled(core::AppCore& core);
// Control links may also use the relay while the relay hold runs; real-time links need the
// fallback; video needs the fallback and Internet video.
bool relay_allowed_for(core::AppCore& core, LinkPurpose purpose);

std::chrono::milliseconds lan_deadline_for(const NetworkConfig& config, LinkPurpose purpose);
std::chrono::milliseconds relay_deadline_for(const NetworkConfig& config, LinkPurpose purpose);

// The error when no path could even be tried.
Error offline_error_for(LinkPurpose purpose, core::AppCore& core);

async::Task<Result<MemberLink>> open_member_link(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string target, LinkPurpose purpose);

// The relay path alone, under the purpose's relay deadline.
async::Task<Result<secure::SecureLink>> open_relay_member_link(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string target, LinkPurpose purpose);

// A session through the relay worker and the initiator handshake inside it, towards the member
// whose key text is `public_key`. No deadline of its own beyond the handshake's.
async::Task<Result<secure::SecureLink>> open_relay_link(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string target, std::string public_key,
    LinkPurpose purpose);

async::Task<Result<secure::SecureLink>> connect_member(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string target, LinkPurpose purpose);

// One control message on a fresh link, closed afterwards whether the send worked or not.
async::Task<Result<void>> send_to_member(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string target, protocol::WireMessage message);

} // namespace velmora::network
