#pragma once
// This user's answer to a waiting join request: a refusal, or the requester added to the group
// (a new group of two when this computer has none) and the group delivered to it.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "model/payload/date_time.hpp"
#include "protocol/wire/group_messages.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

inline constexpr std::string_view request_expired_text = "This request has expired";
inline constexpr std::string_view requester_cannot_join_text = "This computer cannot join the group";
inline constexpr std::string_view requested_group_not_here_text
    = "The requested group is not available on this computer";
inline constexpr std::string_view different_group_here_text = "This computer is already in a different group";
inline constexpr std::string_view removed_requester_suffix
    = " was removed from this group. Update Velmora on it and ask to join again.";
inline constexpr std::string_view connection_denied_text = "Connection denied";

struct NewGroupParts {
    std::string id;
    std::string name;
    std::vector<std::uint8_t> secret; // 32 bytes
};

// A group of two, this computer first: revision 1, nobody removed, the Internet off.
model::GroupState form_group_of_two(const model::DeviceIdentity& own, const model::DeviceIdentity& requester,
    const std::vector<model::DisplayInfo>& own_displays, const NewGroupParts& parts);

// The whole command with its window steps; `now` is the UTC time the entry's expiry is read
// against.
async::Task<Result<void>> respond_to_join_at(
    AppCore& core, std::string request_id, bool approved, model::DateTime now);

} // namespace velmora::core
