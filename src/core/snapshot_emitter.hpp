#pragma once
// Hands numbered snapshots to the front end in rising order.
//
// Snapshots are built on any thread and two builds may finish in either order; without care the
// page would show the older one until the next event or poll. Each build takes its number while
// it holds the state mutex, so numbers follow the order of the states they show. One caller at
// a time delivers; what arrives meanwhile waits in a single slot where the newest replaces the
// older, so a burst of sightings ends in one delivery of the latest picture instead of a queue
// of stale ones. Anything not newer than what was handed on is dropped.

#include "core/ranked_lock.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora::core {

class SnapshotEmitter {
public:
    using Deliver = std::function<void(std::string payload)>;

    // True when a snapshot numbered `sequence` would be dropped: something newer was handed on
    // or is waiting. Lets a caller skip writing a payload nobody will see.
    bool is_stale(std::uint64_t sequence) const;

    // Delivers `payload` unless something newer was; while another caller is delivering, leaves
    // it waiting for that caller. A caller that delivers also delivers what others left waiting
    // meanwhile, newest only. `deliver` runs with no lock held; what it throws is dropped.
    void offer(std::uint64_t sequence, std::string payload, const Deliver& deliver);

    // The number of the newest snapshot handed to `deliver` (0 before the first).
    std::uint64_t last_emitted() const;

private:
    struct Waiting {
        std::uint64_t sequence = 0;
        std::string payload;
    };
    mutable RankedMutex<LockRank::SnapshotEmission> m_mutex;
    std::uint64_t m_last_emitted = 0;
    std::optional<Waiting> m_waiting;
    bool m_delivering = false;
};

} // namespace velmora::core
