#pragma once
// The joins part of the core: requests waiting for this user's answer (incoming, also read
// by the snapshot after the state mutex) and requests this computer sent (outgoing, taken
// alone). Each has its own mutex.

#include "core/core_tables.hpp"
#include "core/ranked_lock.hpp"
#include "core/text_map.hpp"

namespace velmora::core {

class JoinTables {
public:
    using Incoming = RankedGuarded<TextMap<PendingJoinRequest>, LockRank::IncomingJoins>;
    using Outgoing = RankedGuarded<TextMap<OutgoingJoin>, LockRank::OutgoingJoins>;

    explicit JoinTables(RandomSource& random)
        : m_incoming(seeded_map<PendingJoinRequest>(random))
        , m_outgoing(seeded_map<OutgoingJoin>(random))
    {
    }
    JoinTables(const JoinTables&) = delete;
    JoinTables& operator=(const JoinTables&) = delete;

    Incoming& incoming() { return m_incoming; }
    Outgoing& outgoing() { return m_outgoing; }

    bool has_incoming() { return !m_incoming.lock()->empty(); }
    std::size_t incoming_count() { return m_incoming.lock()->size(); }
    std::size_t outgoing_count() { return m_outgoing.lock()->size(); }

private:
    Incoming m_incoming;
    Outgoing m_outgoing;
};

} // namespace velmora::core
