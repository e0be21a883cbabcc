#pragma once
// The process-wide flags that live outside AppCore: written by the shell's permission
// monitor, the bridge and the pulse window, read by the core. One object per process in
// production; tests make one per core.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velmora::core {

enum class FirewallStatus : std::uint8_t { NotChecked = 0, Allowed = 1, Blocked = 2, Unknown = 3 };

class ProcessFlags {
public:
    // Only the permission monitor writes it.
    bool permissions_complete() const { return m_permissions_complete.load(std::memory_order_acquire); }
    void set_permissions_complete(bool complete)
    {
        m_permissions_complete.store(complete, std::memory_order_release);
    }
    // The monitor's update: the value it held before.
    bool exchange_permissions_complete(bool complete)
    {
        return m_permissions_complete.exchange(complete, std::memory_order_acq_rel);
    }

    // Set by recheck_permissions and request_capability, taken by the monitor; wakes its wait.
    void request_permission_recheck()
    {
        {
            std::lock_guard lock(m_monitor_mutex);
            m_recheck_requested.store(true, std::memory_order_release);
        }
        m_monitor_wake.notify_all();
    }
    bool take_permission_recheck() { return m_recheck_requested.exchange(false, std::memory_order_acq_rel); }
    bool permission_recheck_requested() const { return m_recheck_requested.load(std::memory_order_acquire); }
    // The monitor sleeps here between checks: up to `timeout`, or until a recheck is requested
    // or the monitor is stopped. True when a recheck is pending.
    bool wait_for_permission_recheck(std::chrono::steady_clock::duration timeout)
    {
        std::unique_lock lock(m_monitor_mutex);
        m_monitor_wake.wait_for(lock, timeout,
            [this] { return m_monitor_stopped || m_recheck_requested.load(std::memory_order_acquire); });
        return m_recheck_requested.load(std::memory_order_acquire);
    }
    bool permission_monitor_stopped() const
    {
        std::lock_guard lock(m_monitor_mutex);
        return m_monitor_stopped;
    }
    // Ends the monitor's waits for good: the program is exiting.
    void stop_permission_monitor()
    {
        {
            std::lock_guard lock(m_monitor_mutex);
            m_monitor_stopped = true;
        }
        m_monitor_wake.notify_all();
    }

    FirewallStatus firewall_status() const
    {
        return static_cast<FirewallStatus>(m_firewall_status.load(std::memory_order_acquire));
    }
    void set_firewall_status(FirewallStatus status)
    {
        m_firewall_status.store(static_cast<std::uint8_t>(status), std::memory_order_release);
    }
    // The last check that said Allowed or Blocked.
    FirewallStatus firewall_last_definitive() const
    {
        return static_cast<FirewallStatus>(m_firewall_last_definitive.load(std::memory_order_acquire));
    }
    void set_firewall_last_definitive(FirewallStatus status)
    {
        m_firewall_last_definitive.store(static_cast<std::uint8_t>(status), std::memory_order_release);
    }

    // A newer pulse takes a new generation; the later steps of an older one see it and stop.
    std::uint64_t next_pulse_generation()
    {
        return m_pulse_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
    std::uint64_t pulse_generation() const { return m_pulse_generation.load(std::memory_order_acquire); }

    bool pip_fullscreen() const { return m_pip_fullscreen.load(std::memory_order_acquire); }
    void set_pip_fullscreen(bool fullscreen)
    {
        m_pip_fullscreen.store(fullscreen, std::memory_order_release);
    }

private:
    std::atomic<bool> m_permissions_complete { false };
    std::atomic<bool> m_recheck_requested { false };
    std::atomic<std::uint8_t> m_firewall_status { 0 };
    std::atomic<std::uint8_t> m_firewall_last_definitive { 0 };
    std::atomic<std::uint64_t> m_pulse_generation { 0 };
    std::atomic<bool> m_pip_fullscreen { false };
    mutable std::mutex m_monitor_mutex;
    std::condition_variable m_monitor_wake;
    bool m_monitor_stopped = false;
};

} // namespace velmora::core
