#pragma once
// A deadline kept beside one kept link and armed for every send on it: one timer, made on the
// first send, that closes the link when a send outlives it, which ends the pending write with
// an error. Unlike with_timeout it spawns no race per send.
//
// Sends on a kept link come close together and end long before their deadline, so the timer is
// not re-armed for each: a wait still pending for an earlier send's deadline serves the next
// send too, and when it fires during a later send it waits again for the rest of that send's
// time. A send thus costs no timer call and no cancelled wait; the timer is set again only
// after it went idle or when a send's deadline is nearer than the pending wait.
//
// Closing a socket is not thread-safe, so the timer runs on the sending task's strand:
// usable_on() is false for any other executor, and such a caller races with_timeout instead.
//
//   SendDeadline deadline;                      // lives as long as the link it guards
//   auto armed = deadline.arm(executor, link, 250ms);
//   auto sent = co_await secure::send_secure_bytes(link, bytes);
//   if (armed.expired()) ...                    // the link is closed; the send failed for it

#include "base/async/timer.hpp"
#include "protocol/secure/secure_link.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora::network {

namespace detail {
// Memory for the timer's wait operations: as many blocks as can be live at once (a replaced
// wait not yet run, and the pending one), so that setting the timer again allocates nothing.
// Taken and given back from any thread that runs the timer's handlers.
class WaitMemory {
public:
    void* take(std::size_t size, std::size_t alignment);
    // False when `memory` is not one of the blocks.
    bool give_back(void* memory);

private:
    static constexpr std::size_t block_size = 256;
    struct Block {
        alignas(std::max_align_t) std::byte bytes[block_size];
    };
    Block m_blocks[2];
    std::atomic<bool> m_used[2] {};
};
} // namespace detail

class SendDeadline {
    // What a pending wait may look at, which may still run after the deadline's owner is gone.
    // The mutex is never contended in use (sends and the timer share a strand); it guards the
    // moment a send from another strand takes the deadline over.
    struct State {
        std::mutex mutex;
        secure::SecureLink* link = nullptr; // the guarded link while a send runs
        async::BasicTimer* timer = nullptr; // valid while a send runs (its owner is alive)
        async::TimerClock::time_point send_deadline {};
        std::optional<async::TimerClock::time_point> waiting_until; // of the pending wait
        std::uint64_t generation = 0; // of the pending wait; raised by every new wait
        bool expired = false;
        detail::WaitMemory wait_memory;
    };

public:
    // Ends the send's claim on the deadline, whichever way the send ended.
    class Armed {
    public:
        explicit Armed(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        ~Armed();
        Armed(const Armed&) = delete;
        Armed& operator=(const Armed&) = delete;
        // True when the deadline passed first and closed the link.
        bool expired() const;

    private:
        std::shared_ptr<State> m_state;
    };

    SendDeadline() = default;
    ~SendDeadline();
    SendDeadline(const SendDeadline&) = delete;
    SendDeadline& operator=(const SendDeadline&) = delete;

    static bool usable_on(const async::Executor& executor);

    // Closes `link` once `limit` has passed, unless the returned guard ends first. `executor` is
    // the sending task's own (a strand, see usable_on).
    [[nodiscard]] Armed arm(
        const async::Executor& executor, secure::SecureLink& link, async::TimerClock::duration limit);

private:
    static void wait_until(const std::shared_ptr<State>& state, async::TimerClock::time_point expiry);
    static void on_wait_end(const std::shared_ptr<State>& state, std::uint64_t generation);

    std::shared_ptr<State> m_state;
    // Owned here, not by the state, so a pending wait never keeps its own timer alive.
    std::optional<async::BasicTimer> m_timer;
};

} // namespace velmora::network
