#pragma once
// A join request nobody answered: when its time is up, both ends are told. The approver's entry
// leaves the table and the approval window; the requester's own entry goes and the window
// that sent it says so. Either watch does nothing when the request was answered first.

#include "core/app_core.hpp"
#include "model/payload/date_time.hpp"

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace velmora::core {

// How long from `now` until `expires_at`; zero when it has passed.
std::chrono::milliseconds time_until(const model::DateTime& expires_at, const model::DateTime& now);

// Approver: the pending request `request_id` that expires at `expires_at`.
void watch_pending_request_expiry(AppCore& core, std::string request_id, model::DateTime expires_at);
// Requester: the outgoing request `request_id` that expires at `expires_at`.
void watch_outgoing_join_expiry(AppCore& core, std::string request_id, model::DateTime expires_at);

// The approver's notice for pending requests already taken out of the table because their time
// was up (by the watch, a snapshot's prune or an admission that made room): each is logged, the
// approval window shows what is left, and the user is told once per request.
void announce_expired_requests(AppCore& core, std::span<const std::string> request_ids);

// Each end's part once the time is up, for callers that keep their own time (tests). True when
// the request was still waiting, so its end was told.
bool expire_pending_request(AppCore& core, std::string_view request_id, const model::DateTime& now);
bool expire_outgoing_join(AppCore& core, std::string_view request_id, const model::DateTime& now);

} // namespace velmora::core
