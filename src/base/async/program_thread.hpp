#pragma once
// The program's own threads ("velmora-" + role) and the stop flag they watch.
//
// A program thread runs one body that loops until its stop flag is set; its waits go through
// StopFlag::wait_for so that setting the flag ends them at once. An exception escaping the
// body is logged at warn and ends only that thread. Production code detaches the thread;
// tests keep the handle and join it after setting the flag.
//
// Base makes no operating-system calls, so it cannot name the OS thread itself: the name is
// kept for the logs (current_thread_name()), and the platform layer may register a namer
// with set_os_thread_namer() that start-up installs.

#include "base/error.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace velmora::async {

class StopFlag;

// Keeps a stop handler registered; dropping it unregisters the handler.
class StopRegistration {
public:
    StopRegistration() = default;
    StopRegistration(const StopFlag& flag, std::uint64_t id)
        : m_flag(&flag)
        , m_id(id)
    {
    }
    StopRegistration(StopRegistration&& other) noexcept
        : m_flag(std::exchange(other.m_flag, nullptr))
        , m_id(other.m_id)
    {
    }
    StopRegistration& operator=(StopRegistration&& other) noexcept;
    ~StopRegistration();

private:
    const StopFlag* m_flag = nullptr;
    std::uint64_t m_id = 0;
};

class StopFlag {
public:
    StopFlag() = default;
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    // Sets the flag and wakes every wait_for().
    void request_stop();
    bool stop_requested() const { return m_stopped.load(std::memory_order_acquire); }

    // Sleeps up to `timeout` of real time; returns true (at once) when stop was requested.
    bool wait_for(std::chrono::steady_clock::duration timeout) const;

    // Calls `handler` once when stop is requested, at once when it already was: for a thread
    // that blocks on something other than this flag (a descriptor) and must be woken. A handler
    // may still run once while its registration is dropped, so it keeps alive what it uses.
    [[nodiscard]] StopRegistration on_stop(std::function<void()> handler) const;

private:
    friend class StopRegistration;
    void unregister(std::uint64_t id) const;

    std::atomic<bool> m_stopped { false };
    mutable std::map<std::uint64_t, std::function<void()>> m_handlers;
    mutable std::uint64_t m_next_handler = 1;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
};

using OsThreadNamer = void (*)(std::string_view name);

// Installs the function that gives the operating-system thread its name (nullptr: none).
void set_os_thread_namer(OsThreadNamer namer);

// Records `name` as this thread's name and passes it to the installed OS namer.
void set_current_thread_name(std::string_view name);
// This thread's name; empty for threads the program did not name.
std::string_view current_thread_name();

inline constexpr std::string_view thread_name_prefix = "velmora-";

class ProgramThread {
public:
    // Starts the thread "velmora-<role>" running `body`. Fails when the system cannot create
    // another thread.
    static Result<ProgramThread> start(std::string_view role, std::function<void()> body);

    ProgramThread(ProgramThread&&) noexcept = default;
    ProgramThread& operator=(ProgramThread&&) noexcept;
    // Joins a thread that was neither joined nor detached.
    ~ProgramThread();

    void detach();
    void join();
    bool joinable() const { return m_thread.joinable(); }
    const std::string& name() const { return m_name; }

private:
    ProgramThread(std::string name, std::thread thread)
        : m_name(std::move(name))
        , m_thread(std::move(thread))
    {
    }
    std::string m_name;
    std::thread m_thread;
};

} // namespace velmora::async
