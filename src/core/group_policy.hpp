#pragma once
// What the group's Internet policy allows, and the local settings that follow it.

#include "core/app_core.hpp"
#include "model/group_state.hpp"
#include "model/settings.hpp"

#include <optional>
#include <string_view>

namespace velmora::core {

// Video counts only while fallback is allowed; no group or no policy allows neither.
struct PolicyFlags {
    bool fallback = false;
    bool video = false;
    friend bool operator==(const PolicyFlags&, const PolicyFlags&) = default;
};
PolicyFlags policy_flags_of(const std::optional<model::GroupState>& group);
PolicyFlags policy_flags_of(const model::GroupInternetPolicy& policy);

// The policy of the saved group, read under the state mutex.
PolicyFlags group_internet_policy(AppCore& core);

// For a group that has none: the local settings, with a time that stands in for a version, so
// that a group where both were on loses against one where less was allowed.
model::GroupInternetPolicy policy_from_settings(const model::AppSettings& settings, std::string_view own_id);

// The local Internet settings follow the policy; true when one changed.
bool mirror_policy_into_settings(const model::GroupInternetPolicy& policy, model::AppSettings& settings);
// Does nothing and answers false without a group or a policy.
bool mirror_policy_into_settings(const std::optional<model::GroupState>& group, model::AppSettings& settings);

} // namespace velmora::core
