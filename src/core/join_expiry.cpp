#include "core/join_expiry.hpp"

#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "core/join_answer.hpp"
#include "core/join_requests.hpp"
#include "core/snapshot.hpp"
#include "core/status_texts.hpp"

namespace velmora::core {

namespace {

// A little after the request's own time, so the table agrees that it has expired.
constexpr std::chrono::milliseconds expiry_margin { 50 };

model::DateTime system_now()
{
    return model::DateTime::from_system_time(std::chrono::system_clock::now());
}

} // namespace

std::chrono::milliseconds time_until(const model::DateTime& expires_at, const model::DateTime& now)
{
    if (expires_at <= now) return std::chrono::milliseconds(0);
    const auto seconds = std::chrono::seconds(expires_at.seconds - now.seconds);
    const auto nanoseconds = std::chrono::nanoseconds(
        static_cast<std::int64_t>(expires_at.nanoseconds) - static_cast<std::int64_t>(now.nanoseconds));
    return std::chrono::ceil<std::chrono::milliseconds>(seconds + nanoseconds);
}

void announce_expired_requests(AppCore& core, std::span<const std::string> request_ids)
{
    if (request_ids.empty()) return;
    for (const std::string& request_id : request_ids)
        VELMORA_INFO(log_targets::core, "connection request {} expired unanswered", request_id);
    core.ports().shell->close_approval_window();
    if (core.joins().has_incoming()) core.ports().shell->open_approval_window();
    for (std::size_t i = 0; i < request_ids.size(); ++i)
        core.ports().shell->show_desktop_notification(connection_request_title, request_expired_text);
}

bool expire_pending_request(AppCore& core, std::string_view request_id, const model::DateTime& now)
{
    const bool expired = core.joins().incoming().with([&](TextMap<PendingJoinRequest>& table) {
        auto found = table.find(request_id);
        if (found == table.end() || found->second.request.expiresAt > now) return false;
        table.erase(found);
        return true;
    });
    if (!expired) return false;
    const std::string ids[] = { std::string(request_id) };
    announce_expired_requests(core, ids);
    emit_snapshot(core);
    return true;
}

bool expire_outgoing_join(AppCore& core, std::string_view request_id, const model::DateTime& now)
{
    const bool expired = core.joins().outgoing().with([&](TextMap<OutgoingJoin>& table) {
        auto found = table.find(request_id);
        if (found == table.end() || found->second.expires_at > now) return false;
        table.erase(found);
        return true;
    });
    if (!expired) return false;
    VELMORA_INFO(log_targets::core, "connection request {} expired without an answer", request_id);
    core.ports().shell->show_desktop_notification(connection_request_title, request_expired_text);
    // The notice emits the snapshot, so the window that sent the request says it too.
    set_last_error_str(core, request_expired_text);
    return true;
}

void watch_pending_request_expiry(AppCore& core, std::string request_id, model::DateTime expires_at)
{
    const auto wait = time_until(expires_at, system_now()) + expiry_margin;
    core.tasks().spawn(
        [&core, request_id = std::move(request_id), wait]() -> async::Task<void> {
            co_await async::sleep_for(wait);
            expire_pending_request(core, request_id, system_now());
        },
        "pending join expiry");
}

void watch_outgoing_join_expiry(AppCore& core, std::string request_id, model::DateTime expires_at)
{
    const auto wait = time_until(expires_at, system_now()) + expiry_margin;
    core.tasks().spawn(
        [&core, request_id = std::move(request_id), wait]() -> async::Task<void> {
            co_await async::sleep_for(wait);
            expire_outgoing_join(core, request_id, system_now());
        },
        "outgoing join expiry");
}

} // namespace velmora::core
