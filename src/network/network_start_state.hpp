#pragma once
// Whether the network of a core has started: start_network marks it first, once, and nothing
// clears it. The core exists before its network, so a port that holds the core's handle still
// needs this to know whether links may be opened yet.

#include <atomic>

namespace velmora::network {

class NetworkStartState {
public:
    enum class Phase { NotStarted, Started };

    NetworkStartState() = default;
    NetworkStartState(const NetworkStartState&) = delete;
    NetworkStartState& operator=(const NetworkStartState&) = delete;

    void mark_started() { m_started.store(true, std::memory_order_release); }
    Phase phase() const
    {
        return m_started.load(std::memory_order_acquire) ? Phase::Started : Phase::NotStarted;
    }

private:
    std::atomic<bool> m_started { false };
};

} // namespace velmora::network
