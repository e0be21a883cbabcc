#pragma once
// The receiver the backends hand out: a queue that the daemon side fills and closes.

#include "platform/mdns_daemon.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace velmora::platform {

class MdnsEventQueue final : public MdnsEventReceiver {
public:
    Next next(std::chrono::steady_clock::duration timeout) override;

    // Ignored once closed.
    void push(MdnsEvent event);
    void close();
    bool closed() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<MdnsEvent> m_events;
    bool m_closed = false;
};

} // namespace velmora::platform
