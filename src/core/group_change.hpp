#pragma once
// The one path every change this computer makes to its saved state takes: the change on a copy
// under the state mutex, the save of that copy, and only then the copy in place of the state.
// A change or a save that fails leaves memory and state.json as they were, so a failed command
// shows nothing, writes nothing later and sends nothing. After the mutex is released the
// caller refreshes the advertisement, sends the group and emits the snapshot as its change asks.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "core/group_revision.hpp"
#include "core/member_removal.hpp" // no_group_text
#include "model/state/persisted_state.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace velmora::core {

// `change` gets a copy of the saved state and answers Result<T>; on success the copy is saved
// and put in place (the routing view follows before the mutex is released).
template <typename Change> auto commit_state_change(AppCore& core, Change&& change)
{
    return core.modify_persisted([&](model::PersistedState& state) {
        model::PersistedState next = state;
        auto outcome = std::forward<Change>(change)(next);
        using Outcome = decltype(outcome);
        if (!outcome) return Outcome(fail(std::move(outcome.error())));
        if (auto saved = core.group().save(next); !saved) return Outcome(fail(std::move(saved.error())));
        state = std::move(next);
        return outcome;
    });
}

inline void raise_group_revision(model::GroupState& group)
{
    group.revision = raised_revision(group.revision);
}

// The member entry of this computer in the saved group, or none.
model::GroupMember* own_member_entry(model::PersistedState& state);

// What the steps after the save do.
struct ChangeEffects {
    bool refresh_advertisement = false; // a name or the paused flag changed
    bool send_group = false; // the revision was raised
};

// The advertisement refresh, GroupSync to every other member (waited for, failures logged by
// the network) and the snapshot.
async::Task<void> publish_group_change(AppCore& core, ChangeEffects effects);

} // namespace velmora::core
