#pragma once
// What input reads of the core and tells it: the published routing view, the permissions, the
// lease this computer views or is viewed under, the notice, the threads, and the parts its
// injection worker runs on. A handle over a core that outlives every use: the hook, display
// and injection threads are the core's own and joined by it, and the link loops that hand in
// remote input end before it does.

#include "base/async/program_thread.hpp"
#include "base/async/task.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/random.hpp"
#include "core/app_core_fwd.hpp"
#include "core/presence/presence_view.hpp"
#include "core/routing_view.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::core {

struct CoreCounters;
class CoreReports;
class GroupIdentity;
class LeaseRuntime;

class InputView {
public:
    explicit InputView(AppCore& core)
        : m_core(&core)
    {
    }

    bool exiting() const;
    const async::StopFlag& exit_requested() const;
    const MonotonicClock& clock() const;
    std::shared_ptr<const RoutingView> routing_view() const;
    bool permissions_complete() const;
    // How the other members stand.
    const PresenceView& presence() const;
    // This computer's id; read under the state mutex, so not for the hook path.
    std::string own_device_id() const;

    // The lease under which this computer views `target`; none when it views nothing there.
    std::optional<std::string> lease_viewing(std::string_view own_id, std::string_view target) const;
    // The lease under which another computer views this one.
    std::optional<std::string> lease_viewed_here(std::string_view own_id) const;

    // Sharing is paused on this computer: its setting, or permissions still incomplete.
    bool sharing_paused_here() const;
    bool is_trusted_member_key(std::string_view device_id, std::span<const std::uint8_t> static_key) const;
    // None when `device_id` is no member.
    std::optional<model::Platform> member_platform(std::string_view device_id) const;
    // An event for the front end.
    void emit_event(std::string_view name, std::string json) const;

    // Replaces the notice (with a log line) and emits the snapshot.
    void set_notice(std::string text) const;
    void clear_notice_with_prefix(std::string_view prefix) const;
    Result<void> start_thread(std::string_view role, std::function<void()> body) const;
    // Runs `task` as the core's own on its real-time loop; false once the core is stopping.
    bool spawn_realtime(async::Task<void> task, std::string_view name) const;

    // The parts the injection worker runs on, which live as long as the core.
    CoreCounters& counters() const;
    RandomSource& random() const;
    const GroupIdentity& group() const;
    LeaseRuntime& leases() const;
    const CoreReports& reports() const;

private:
    AppCore* m_core;
};

} // namespace velmora::core
