#include "evtap/sim/sim_hook_backend.hpp"

#include "evtap/virtual_keys.hpp"

#include <algorithm>

namespace velmora::evtap::sim {
namespace {

HookKind hook_of(const HookEventKind& kind)
{
    return std::holds_alternative<KeyDown>(kind) || std::holds_alternative<KeyUp>(kind) ? HookKind::Keyboard
                                                                                        : HookKind::Mouse;
}

// The stop flag has no wake-up of its own, so a waiting hook looks at it this often.
constexpr auto stop_check_interval = std::chrono::milliseconds(10);

} // namespace

std::expected<void, HookError> SimHookBackend::run_hook(
    HookKind kind, HookCallback callback, const async::StopFlag& stop)
{
    std::unique_lock lock(m_mutex);
    HookSlot& slot = slot_locked(kind);
    ++slot.install_attempts;
    if (slot.install_failure) return std::unexpected(*slot.install_failure);
    slot.running = true;
    m_changed.notify_all();
    while (!stop.stop_requested()) {
        if (slot.queue.empty()) {
            m_changed.wait_for(lock, stop_check_interval);
            continue;
        }
        Pending* pending = slot.queue.front();
        slot.queue.pop_front();
        lock.unlock();
        const auto answer = callback(HookEvent { pending->kind, std::chrono::system_clock::now(), {} });
        lock.lock();
        const Delivery delivery = answer ? Delivery::Passed : Delivery::Swallowed;
        if (const auto* move = std::get_if<Move>(&pending->kind); move && delivery == Delivery::Passed)
            m_cursor = *move;
        pending->answer = delivery;
        m_changed.notify_all();
    }
    slot.running = false;
    return {};
}

std::optional<Delivery> SimHookBackend::deliver(HookEventKind kind, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Pending pending { std::move(kind), std::nullopt };
    std::unique_lock lock(m_mutex);
    HookSlot& slot = slot_locked(hook_of(pending.kind));
    if (!m_changed.wait_until(lock, deadline, [&] { return slot.running; })) return std::nullopt;
    slot.queue.push_back(&pending);
    m_changed.notify_all();
    if (!m_changed.wait_until(lock, deadline, [&] { return pending.answer.has_value(); })) {
        // Taken back so the hook never touches it after this returns; a hook already running
        // the callback with it is waited for.
        const auto queued = std::find(slot.queue.begin(), slot.queue.end(), &pending);
        if (queued != slot.queue.end()) {
            slot.queue.erase(queued);
            return std::nullopt;
        }
        m_changed.wait(lock, [&] { return pending.answer.has_value(); });
    }
    return pending.answer;
}

bool SimHookBackend::hook_running(HookKind kind) const
{
    std::lock_guard lock(m_mutex);
    return slot_locked(kind).running;
}

std::expected<void, SimulateError> SimHookBackend::inject_event(const HookEventKind& kind)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_injection_holds == 0; });
    if (m_injection_failing) return std::unexpected(SimulateError {});
    if (const auto* move = std::get_if<Move>(&kind)) {
        if (!scale_absolute_move(*move, m_desktop)) return std::unexpected(SimulateError {});
        const auto pixel = clamp_move_to_desktop(*move, m_desktop);
        m_cursor = Move { static_cast<double>(pixel->x), static_cast<double>(pixel->y) };
    } else if (const auto* wheel = std::get_if<Wheel>(&kind)) {
        if (!wheel_steps(*wheel)) return std::unexpected(SimulateError {});
    } else if (const auto* down = std::get_if<KeyDown>(&kind)) {
        if (!key_to_virtual_code(down->key)) return std::unexpected(SimulateError {});
    } else if (const auto* up = std::get_if<KeyUp>(&kind)) {
        if (!key_to_virtual_code(up->key)) return std::unexpected(SimulateError {});
    }
    m_injections.push_back(kind);
    return {};
}

SimHookBackend::InjectionHold SimHookBackend::hold_injections()
{
    std::lock_guard lock(m_mutex);
    ++m_injection_holds;
    return InjectionHold(*this);
}

void SimHookBackend::InjectionHold::release()
{
    auto* backend = std::exchange(m_backend, nullptr);
    if (!backend) return;
    {
        std::lock_guard lock(backend->m_mutex);
        --backend->m_injection_holds;
    }
    backend->m_changed.notify_all();
}

Result<void> SimHookBackend::set_swallowing(Swallowing swallowing, std::uint64_t)
{
    std::lock_guard lock(m_mutex);
    m_swallowing = swallowing;
    return {};
}

Swallowing SimHookBackend::swallowing() const
{
    std::lock_guard lock(m_mutex);
    return m_swallowing;
}

std::optional<Move> SimHookBackend::cursor_position() const
{
    std::lock_guard lock(m_mutex);
    return m_cursor;
}

void SimHookBackend::fail_install(HookKind kind, std::optional<HookError> error)
{
    std::lock_guard lock(m_mutex);
    slot_locked(kind).install_failure = std::move(error);
}

void SimHookBackend::fail_injection(bool failing)
{
    std::lock_guard lock(m_mutex);
    m_injection_failing = failing;
}

void SimHookBackend::set_desktop(VirtualDesktop desktop)
{
    std::lock_guard lock(m_mutex);
    m_desktop = desktop;
}

void SimHookBackend::set_cursor(Move position)
{
    std::lock_guard lock(m_mutex);
    m_cursor = position;
}

std::vector<HookEventKind> SimHookBackend::injections() const
{
    std::lock_guard lock(m_mutex);
    return m_injections;
}

std::size_t SimHookBackend::install_attempts(HookKind kind) const
{
    std::lock_guard lock(m_mutex);
    return slot_locked(kind).install_attempts;
}

std::size_t SimHookBackend::release_held_injected_input()
{
    std::lock_guard lock(m_mutex);
    ++m_held_input_sweeps;
    return 0;
}

std::size_t SimHookBackend::held_input_sweeps() const
{
    std::lock_guard lock(m_mutex);
    return m_held_input_sweeps;
}

} // namespace velmora::evtap::sim
