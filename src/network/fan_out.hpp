#pragma once
// One message to every other member at once, each on a fresh control link, and the GroupSync
// broadcast built on it. The caller only waits: failures are logged at debug level, never
// returned. Dropping the wait (cancelling or destroying the awaiting task) cancels the sends
// that have not finished, which closes their connections.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core_fwd.hpp"
#include "network/network_context.hpp"
#include "protocol/wire/group_messages.hpp"
#include "protocol/wire/wire_message.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmora::network {

struct MemberSendOutcome {
    std::string member_id;
    Result<void> result;
};

// One member's send of a fan-out; the outcome names the member.
async::Task<MemberSendOutcome> fan_out_member_task(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string member_id, protocol::WireMessage message);

// The targets are the other members at the moment of the call; a member added meanwhile is not
// included, one removed meanwhile is refused by its send.
async::Task<void> fan_out_message(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, protocol::WireMessage message);

// GroupSync of `package` (the current group when none; nothing without a group) with this
// computer's identity and listening ports.
async::Task<void> broadcast_group(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::optional<protocol::GroupPackage> package);

} // namespace velmora::network
