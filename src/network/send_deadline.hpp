#pragma once
// A deadline kept beside one kept link and re-armed for every send on it: one timer, made on
// the first send, that closes the link when a send outlives it, which ends the pending write
// with an error. Unlike with_timeout it spawns no race per send, so a warmed-up send on a kept
// link allocates nothing for its deadline.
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
#include <cstdint>
#include <memory>
#include <optional>

namespace velmora::network {

class SendDeadline {
    // What a pending wait may look at, which may still run after the deadline's owner is gone.
    struct State {
        secure::SecureLink* link = nullptr; // the guarded link while armed
        // Raised by every arm and disarm. Atomic because a stale wait of one strand may run
        // while a send of another strand arms the deadline: it reads only this, and returns.
        std::atomic<std::uint64_t> generation { 0 };
        bool expired = false;
    };

public:
    // Disarms the deadline when the send is over, whichever way it ended.
    class Armed {
    public:
        Armed(std::shared_ptr<State> state, async::BasicTimer& timer)
            : m_state(std::move(state))
            , m_timer(timer)
        {
        }
        ~Armed();
        Armed(const Armed&) = delete;
        Armed& operator=(const Armed&) = delete;
        // True when the deadline passed first and closed the link.
        bool expired() const { return m_state->expired; }

    private:
        std::shared_ptr<State> m_state;
        async::BasicTimer& m_timer;
    };

    static bool usable_on(const async::Executor& executor);

    // Closes `link` once `limit` has passed, unless the returned guard ends first. `executor` is
    // the sending task's own (a strand, see usable_on).
    [[nodiscard]] Armed arm(
        const async::Executor& executor, secure::SecureLink& link, async::TimerClock::duration limit);

private:
    std::shared_ptr<State> m_state;
    // Owned here, not by the state, so a pending wait never keeps its own timer alive.
    std::optional<async::BasicTimer> m_timer;
};

} // namespace velmora::network
