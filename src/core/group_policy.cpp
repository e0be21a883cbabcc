#include "core/group_policy.hpp"

namespace velmora::core {

PolicyFlags policy_flags_of(const model::GroupInternetPolicy& policy)
{
    return { policy.fallbackEnabled, policy.fallbackEnabled && policy.videoEnabled };
}

PolicyFlags policy_flags_of(const std::optional<model::GroupState>& group)
{
    if (!group || !group->internet) return {};
    return policy_flags_of(*group->internet);
}

PolicyFlags group_internet_policy(AppCore& core)
{
    return core.group().with([](const model::PersistedState& state) {
        return state.group ? policy_flags_of(std::optional(state.group->state)) : PolicyFlags {};
    });
}

model::GroupInternetPolicy policy_from_settings(const model::AppSettings& settings, std::string_view own_id)
{
    model::GroupInternetPolicy policy;
    policy.fallbackEnabled = settings.internetFallbackEnabled;
    policy.videoEnabled = policy.fallbackEnabled && settings.internetVideoEnabled;
    policy.updatedAtMs = !policy.fallbackEnabled ? 3 : policy.videoEnabled ? 1 : 2;
    policy.updatedBy = std::string(own_id);
    return policy;
}

bool mirror_policy_into_settings(const model::GroupInternetPolicy& policy, model::AppSettings& settings)
{
    const PolicyFlags flags = policy_flags_of(policy);
    const bool changed
        = settings.internetFallbackEnabled != flags.fallback || settings.internetVideoEnabled != flags.video;
    settings.internetFallbackEnabled = flags.fallback;
    settings.internetVideoEnabled = flags.video;
    return changed;
}

bool mirror_policy_into_settings(const std::optional<model::GroupState>& group, model::AppSettings& settings)
{
    if (!group || !group->internet) return false;
    return mirror_policy_into_settings(*group->internet, settings);
}

} // namespace velmora::core
