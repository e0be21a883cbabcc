#pragma once
// The lifecycle part of the core: the exiting flag and the stop its threads wait on, the
// membership signal, the network-changed signal, and the program threads the core owns.

#include "base/async/program_thread.hpp"
#include "base/async/signal.hpp"
#include "base/error.hpp"
#include "core/ranked_lock.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace velmora::core {

class CoreLifecycle {
public:
    CoreLifecycle() = default;
    CoreLifecycle(const CoreLifecycle&) = delete;
    CoreLifecycle& operator=(const CoreLifecycle&) = delete;

    // Sets `exiting` and wakes the threads waiting on exit_requested.
    void request_exit();
    bool is_exiting() const { return m_exiting.load(std::memory_order_acquire); }
    const async::StopFlag& exit_requested() const { return m_exit_requested; }

    // Raises the membership generation, then wakes every waiter of membership_changed.
    void raise_membership_signal();
    std::uint64_t membership_generation() const
    {
        return m_membership_generation.load(std::memory_order_acquire);
    }
    async::NotifyAllSignal& membership_changed() { return m_membership_changed; }
    async::PermitSignal& network_changed() { return m_network_changed; }

    // Starts the program thread "velmora-<role>", joined by join_threads.
    Result<void> start_thread(std::string_view role, std::function<void()> body);
    // Joins every started thread (outside the guard); a thread that ends the core itself is
    // detached instead, since it cannot join itself.
    void join_threads();

private:
    std::atomic<bool> m_exiting { false };
    async::StopFlag m_exit_requested;
    std::atomic<std::uint64_t> m_membership_generation { 0 };
    async::NotifyAllSignal m_membership_changed;
    async::PermitSignal m_network_changed;
    RankedGuarded<std::vector<async::ProgramThread>, LockRank::CoreThreads> m_threads;
};

} // namespace velmora::core
