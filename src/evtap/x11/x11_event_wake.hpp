#pragma once
// A descriptor that another thread makes readable, so that a hook thread can block on its X
// connections and still be woken for a request or for stop.

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>

namespace velmora::evtap::x11 {

class EventWake {
public:
    // None when the system has no descriptor to spare.
    static std::shared_ptr<EventWake> make();
    explicit EventWake(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    EventWake(const EventWake&) = delete;
    EventWake& operator=(const EventWake&) = delete;
    ~EventWake();

    int descriptor() const { return m_descriptor; }
    // Makes the descriptor readable; never blocks.
    void wake();
    // Takes what wake() left, if anything.
    void drain();

private:
    int m_descriptor;
};

// Blocks until one of the descriptors can be read (negative ones are skipped), or at most
// `limit` when one is given.
void wait_readable(
    std::initializer_list<int> descriptors, std::optional<std::chrono::milliseconds> limit = std::nullopt);

} // namespace velmora::evtap::x11
