#pragma once
// Input sharing of one core: the injection worker and its queue, the releases of input that
// remote senders hold here, and the port the core calls. One per core (tests run several
// cores in one process), so the "once per process" of the injection worker is once per service.

#include "base/async/published_ptr.hpp"
#include "base/random.hpp"
#include "core/core_handle.hpp"
#include "core/input_view.hpp"
#include "core/ports/input_port.hpp"
#include "core/realtime_receiver.hpp"
#include "evtap/hook_backend.hpp"
#include "input/inject/injection_worker.hpp"
#include "input/input_config.hpp"
#include "input/receive/remote_input_receipt.hpp"
#include "platform/brightness_control.hpp"
#include "platform/cursor_visibility.hpp"
#include "platform/display_list.hpp"
#include "platform/pointer_locator.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace velmora::input {

struct InputServiceParts {
    std::shared_ptr<evtap::HookBackend> backend;
    // Each used by one thread: the injection worker's monitors, the core's display list.
    std::unique_ptr<platform::DisplayList> injection_displays;
    std::unique_ptr<platform::DisplayList> core_displays;
    std::unique_ptr<platform::CursorVisibility> cursor;
    std::unique_ptr<platform::PointerLocator> pointer;
    // Unset: brightness keys from other computers are answered with the stopped notice.
    std::unique_ptr<platform::BrightnessControl> brightness;
    InputConfig config;
    LeaseHooks leases;
};

inline constexpr std::string_view injection_stopped_text = "Remote input injection stopped unexpectedly";

// What the injection worker reaches of `core`.
InjectionCore injection_core_of(const core::InputView& core);

class InputService final : public core::InputPort, public RemoteInputPoster, public core::RealtimeReceiver {
public:
    // `core` is the core the port calls act on; until it is filled they do nothing.
    InputService(std::shared_ptr<const core::CoreHandle> core, InputServiceParts parts);

    // Starts "velmora-injection" the first time; later calls do nothing. A thread that cannot
    // start is logged and nothing is injected.
    void start_injection_worker(const core::InputView& core);
    bool injection_started() const { return m_injection.load() != nullptr; }

    // Dropped while the worker was never started.
    void post_remote_input(model::RemoteInput input) override;
    // The per-link loop's real-time payloads.
    Result<void> receive_realtime(
        const core::InputView& core, core::LinkPeer peer, const model::DatagramPayload& payload) override;
    // Queues without the notice a stopped worker leaves, for a caller that holds a lock and
    // leaves it afterwards; false only when the worker stopped.
    [[nodiscard]] bool queue_remote_input(model::RemoteInput input);
    HeldRemoteInput& held_remote_input() override { return *m_held; }
    ReplayWindow& replay_window() override { return m_replay_window; }
    // What injection hands the hooks: the echo windows, and whether remote moves were seen.
    EchoHandoffs& echoes() override { return *m_echoes; }
    void note_sender_heard(
        std::string_view sender_id, std::string_view link_id, SenderHearing::Instant now) override;
    void held_input_recorded() override;
    // Dropped while the worker was never started.
    void post_cursor_transition(CursorTransition transition);

    void release_remote_held_input() override;
    void release_sender_session_input(std::string_view sender_device_id, std::string_view link_id) override;
    void show_cursor() override;
    std::vector<model::DisplayInfo> list_local_displays() const override;
    std::optional<model::ScreenEdge> first_hop_toward(const std::vector<model::LayoutNode>& layout,
        std::string_view from_id, std::string_view to_id) const override;

    const InputConfig& config() const { return m_parts->config; }
    evtap::HookBackend& backend() { return *m_parts->backend; }
    // The remote pointer moves injected here and how far the hook has seen them.
    RemotePointerEchoes& pointer_echoes() { return *m_pointer_echoes; }
    const LeaseHooks& leases() const { return m_parts->leases; }
    // The core while it lives, else null: for the lease hooks.
    std::shared_ptr<core::AppCore> core_handle() const { return m_core->lock(); }

private:
    template <typename Take> void release_held(Take take);
    void wake_long_waiting_worker();

    std::shared_ptr<const core::CoreHandle> m_core;
    // Shared with the injection thread, which the core owns and may end after this service.
    std::shared_ptr<InputServiceParts> m_parts;
    std::shared_ptr<InjectionServices> m_injection_services;
    // Set with the worker's start, before the queue is published.
    std::optional<core::InputView> m_injection_core;
    std::shared_ptr<SenderHearing> m_hearing = std::make_shared<SenderHearing>();
    std::shared_ptr<HeldRemoteInput> m_held = std::make_shared<HeldRemoteInput>(system_random());
    std::shared_ptr<RemotePointerEchoes> m_pointer_echoes = std::make_shared<RemotePointerEchoes>();
    // Shared with the injection thread.
    std::shared_ptr<EchoHandoffs> m_echoes = std::make_shared<EchoHandoffs>();
    ReplayWindow m_replay_window;
    async::PublishedPtr<InjectionQueue> m_injection;
    std::once_flag m_injection_once;
    mutable std::mutex m_core_displays_mutex;
};

} // namespace velmora::input
