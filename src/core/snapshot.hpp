#pragma once
// The front end's snapshot of this computer, and its emission as "velmora://snapshot".

#include "core/app_core.hpp"
#include "core/snapshot_rules.hpp"
#include "model/payload/app_snapshot.hpp"
#include "model/payload/date_time.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::core {

struct NumberedSnapshot {
    std::uint64_t sequence = 0; // rises with the state shown (see SnapshotEmitter)
    model::AppSnapshot snapshot;
    // The join requests this build found expired and removed; their end is not yet told
    // (announce_expired_requests), which the caller does once it holds no guard.
    std::vector<std::string> expired_requests;
};

// A fresh snapshot; never fails. Prunes expired join requests from the table (a lasting
// effect), returned in `expired_requests`; build_snapshot and emit_snapshot announce them. Takes the core's
// guards itself, in its own order; the caller must hold none. `wall_now` is the UTC time the join requests
// expire against; ages use the core's clock.
NumberedSnapshot build_numbered_snapshot(AppCore& core, const model::DateTime& wall_now);
model::AppSnapshot build_snapshot(AppCore& core);
std::string build_snapshot_json(AppCore& core);

// Whether the relay reports a member present, read under the relay presence lock on each call.
RelayPresenceLookup relay_presence_lookup(AppCore& core);

// Builds the snapshot and emits it through the shell, unless a newer one was already emitted;
// a failure to emit is dropped.
void emit_snapshot(AppCore& core);

} // namespace velmora::core
