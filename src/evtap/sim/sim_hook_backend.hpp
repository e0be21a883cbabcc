#pragma once
// A hook backend in memory, for tests: events are scripted in, injections recorded.
//
// It behaves as the Windows hooks do: each event is answered by the callback (none swallows),
// a passed move moves the cursor, a swallowed one does not, and injected moves are scaled
// against the scripted desktop and fail the same way.

#include "evtap/hook_backend.hpp"
#include "evtap/injection_math.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::evtap::sim {

enum class Delivery : std::uint8_t { Passed, Swallowed };

class SimHookBackend final : public HookBackend {
public:
    class InjectionHold;

    explicit SimHookBackend(model::Platform platform = model::Platform::Windows)
        : m_platform(platform)
    {
    }

    std::expected<void, HookError> run_hook(
        HookKind kind, HookCallback callback, const async::StopFlag& stop) override;
    std::expected<void, SimulateError> inject_event(const HookEventKind& kind) override;
    std::size_t release_held_injected_input() override;
    SwallowModel swallow_model() const override { return SwallowModel::PerEvent; }
    using HookBackend::set_swallowing;
    Result<void> set_swallowing(Swallowing swallowing, std::uint64_t crossing) override;
    Swallowing swallowing() const override;
    std::optional<Move> cursor_position() const override;
    model::Platform platform() const override { return m_platform; }

    // Hands an event to the running hook of its kind and waits for the callback's answer; none
    // when no such hook took it within `timeout`.
    std::optional<Delivery> deliver(
        HookEventKind kind, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Whether the hook of `kind` is installed and waiting.
    bool hook_running(HookKind kind) const;

    // The next installs of `kind` fail with `error` (none: they succeed again).
    void fail_install(HookKind kind, std::optional<HookError> error);
    // Injection fails from now on (or works again).
    void fail_injection(bool failing);
    void set_desktop(VirtualDesktop desktop);
    void set_cursor(Move position);

    // Injections wait while the hold lives, as on a desktop slow to take them: what the hooks
    // pass meanwhile reaches the desktop first.
    [[nodiscard]] InjectionHold hold_injections();

    std::vector<HookEventKind> injections() const;
    std::size_t install_attempts(HookKind kind) const;
    // How often release_held_injected_input() was called.
    std::size_t held_input_sweeps() const;

private:
    struct Pending {
        HookEventKind kind;
        std::optional<Delivery> answer;
    };
    struct HookSlot {
        bool running = false;
        std::optional<HookError> install_failure;
        std::size_t install_attempts = 0;
        std::deque<Pending*> queue;
    };
    HookSlot& slot_locked(HookKind kind) { return m_slots[static_cast<std::size_t>(kind)]; }
    const HookSlot& slot_locked(HookKind kind) const { return m_slots[static_cast<std::size_t>(kind)]; }

    model::Platform m_platform;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<HookSlot, 2> m_slots;
    std::vector<HookEventKind> m_injections;
    bool m_injection_failing = false;
    std::size_t m_injection_holds = 0;
    std::size_t m_held_input_sweeps = 0;
    VirtualDesktop m_desktop { 0, 0, 1920, 1080 };
    std::optional<Move> m_cursor;
    Swallowing m_swallowing = Swallowing::Off;
};

class SimHookBackend::InjectionHold {
public:
    explicit InjectionHold(SimHookBackend& backend)
        : m_backend(&backend)
    {
    }
    InjectionHold(InjectionHold&& other) noexcept
        : m_backend(std::exchange(other.m_backend, nullptr))
    {
    }
    InjectionHold& operator=(InjectionHold&&) = delete;
    ~InjectionHold() { release(); }

    // Lets the waiting injections through; the end of the hold does it too.
    void release();

private:
    SimHookBackend* m_backend;
};

} // namespace velmora::evtap::sim
