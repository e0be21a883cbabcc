#pragma once
// Routing one hook event while the system holds it: it passes to this computer's desktop or is
// swallowed, and input crosses screen edges, is forwarded to the computer that has it, or comes
// back. Runs on the hook threads: it reads the published routing view, memory-only tables and
// the presence view it was built with (asked once per event, for the target), never the state
// mutex (a save may hold it) and never the network.

#include "core/input_view.hpp"
#include "core/presence/presence_view.hpp"
#include "core/process_flags.hpp"
#include "core/routing_view.hpp"
#include "evtap/hook_event.hpp"
#include "input/capture/input_capture.hpp"
#include "input/input_service.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::input {

// The hook callback of one capture: each hook thread installs a copy (for_install), and the
// copies share what the router keeps between events.
class HookRouter {
public:
    // `presence` answers how the other members stand while the core lives; without it nothing
    // is routed and every event passes.
    HookRouter(core::InputView core, std::shared_ptr<InputService> input,
        std::shared_ptr<const core::PresenceView> presence, std::shared_ptr<CaptureChannels> channels);

    // Clears the start notice on the first event after an install, routes, and logs a slow
    // answer. None swallows the event.
    std::optional<evtap::HookEvent> operator()(evtap::HookEvent event);
    HookAnswer route(const evtap::HookEvent& event);
    // The copy one more install of a hook runs: its first event clears the start notice.
    HookRouter for_install() const;

private:
    // Starts the end of a lease this computer is viewed under, once per lease.
    void start_lease_end_once(const core::RoutingView& view);

    struct LeaseEndOnce {
        std::mutex mutex;
        // The lease whose end physical input here has started already.
        std::string started;
    };

    core::InputView m_core;
    std::shared_ptr<InputService> m_input;
    std::shared_ptr<const core::PresenceView> m_presence;
    std::shared_ptr<CaptureChannels> m_channels;
    std::shared_ptr<LeaseEndOnce> m_lease_end = std::make_shared<LeaseEndOnce>();
    // One per install; shared by the copies the backend may make of the callback.
    std::shared_ptr<std::atomic<bool>> m_start_notice_pending = std::make_shared<std::atomic<bool>>(false);
};

} // namespace velmora::input
