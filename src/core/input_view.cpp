#include "core/input_view.hpp"

#include "core/app_core.hpp"
#include "core/core_accessors.hpp"
#include "core/status_texts.hpp"
#include "core/trust.hpp"

#include <algorithm>

namespace velmora::core {

bool InputView::exiting() const
{
    return m_core->is_exiting();
}

const async::StopFlag& InputView::exit_requested() const
{
    return m_core->lifecycle().exit_requested();
}

const MonotonicClock& InputView::clock() const
{
    return m_core->clock();
}

std::shared_ptr<const RoutingView> InputView::routing_view() const
{
    return m_core->routing_view();
}

bool InputView::permissions_complete() const
{
    return m_core->flags().permissions_complete();
}

const PresenceView& InputView::presence() const
{
    return m_core->presence();
}

std::string InputView::own_device_id() const
{
    return device_identity(*m_core).id;
}

std::optional<std::string> InputView::lease_viewing(std::string_view own_id, std::string_view target) const
{
    auto runtime = m_core->leases().runtime().read();
    const auto& lease = runtime->video_lease;
    if (lease && lease->viewerDeviceId == own_id && lease->targetDeviceId == target) return lease->id;
    return std::nullopt;
}

std::optional<std::string> InputView::lease_viewed_here(std::string_view own_id) const
{
    auto runtime = m_core->leases().runtime().read();
    const auto& lease = runtime->video_lease;
    if (lease && lease->targetDeviceId == own_id && lease->viewerDeviceId != own_id) return lease->id;
    return std::nullopt;
}

bool InputView::sharing_paused_here() const
{
    return effective_sharing_paused(*m_core);
}

bool InputView::is_trusted_member_key(
    std::string_view device_id, std::span<const std::uint8_t> static_key) const
{
    return core::is_trusted_member_key(*m_core, device_id, static_key);
}

std::optional<model::Platform> InputView::member_platform(std::string_view device_id) const
{
    auto state = m_core->group().lock();
    if (!state->group) return std::nullopt;
    const auto& members = state->group->state.members;
    auto member
        = std::ranges::find_if(members, [&](const model::GroupMember& m) { return m.id == device_id; });
    if (member == members.end()) return std::nullopt;
    return member->platform;
}

void InputView::emit_event(std::string_view name, std::string json) const
{
    m_core->ports().shell->emit_event(name, std::move(json));
}

void InputView::set_notice(std::string text) const
{
    set_last_error(*m_core, std::move(text));
}

void InputView::clear_notice_with_prefix(std::string_view prefix) const
{
    clear_last_error_with_prefix(*m_core, prefix);
}

Result<void> InputView::start_thread(std::string_view role, std::function<void()> body) const
{
    return m_core->start_thread(role, std::move(body));
}

bool InputView::spawn_realtime(async::Task<void> task, std::string_view name) const
{
    return m_core->tasks().spawn_on(m_core->realtime_executor(), std::move(task), name);
}

CoreCounters& InputView::counters() const
{
    return m_core->counters();
}

RandomSource& InputView::random() const
{
    return m_core->services().random;
}

const GroupIdentity& InputView::group() const
{
    return m_core->group();
}

LeaseRuntime& InputView::leases() const
{
    return m_core->leases();
}

const CoreReports& InputView::reports() const
{
    return m_core->reports();
}

} // namespace velmora::core
