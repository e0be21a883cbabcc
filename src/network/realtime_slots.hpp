#pragma once
// The registry of kept outgoing real-time links: one slot per target computer, created on the
// first send. Other code touches a slot's link only through close_on_path, close_lan_links and
// clear, which never wait for a send in progress.

#include "base/async/async_mutex.hpp"
#include "base/random.hpp"
#include "core/core_tables.hpp"
#include "core/ranked_lock.hpp"
#include "core/text_map.hpp"
#include "model/payload/snapshot_parts.hpp"
#include "network/send_deadline.hpp"
#include "protocol/secure/secure_link.hpp"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::network {

struct RealtimeStreamSlot {
    struct Stream {
        secure::SecureLink link;
        model::ConnectionPath path = model::ConnectionPath::Lan; // Lan or Relay only
        // The TCP peer, read once when stored: a connected socket's peer never changes, and
        // every send compares it with the member's LAN address.
        std::optional<boost::asio::ip::tcp::endpoint> tcp_peer;
    };

    // Held across a whole send, reconnect included, so one target's events leave in order.
    async::AsyncMutex stream_lock;
    // Guarded by stream_lock, like everything below but the flag.
    std::optional<Stream> stream;
    // Keys and buttons sent down through this slot whose release has not been sent.
    std::vector<core::HeldInput> held_inputs;
    // The current event's bytes; kept from event to event so that sending allocates nothing.
    std::vector<std::uint8_t> encoded;
    // Bounds each send on the slot's link; made once, so a send spawns nothing for it.
    SendDeadline deadline;
    std::atomic<bool> upgrade_running { false };

    // Closes the stream's link and forgets it; under stream_lock.
    void drop_stream();
};

// Every target's slot. A member that goes loses its slot; the link closes as the last handle
// goes, which a running send keeps.
class RealtimeSlots {
public:
    explicit RealtimeSlots(RandomSource& random);
    RealtimeSlots(const RealtimeSlots&) = delete;
    RealtimeSlots& operator=(const RealtimeSlots&) = delete;

    // The target's slot, created empty when it has none.
    std::shared_ptr<RealtimeStreamSlot> slot_for(std::string_view device_id);

    // Closes the device's kept link when it runs over `path`; does nothing while a send holds it.
    void close_on_path(std::string_view device_id, model::ConnectionPath path);
    void close_lan_links();
    // Forgets every slot; their links close as the last handle goes.
    void clear();

    void forget_member(std::string_view member_id);

private:
    using Map = core::TextMap<std::shared_ptr<RealtimeStreamSlot>>;

    std::shared_ptr<RealtimeStreamSlot> find(std::string_view device_id);

    core::RankedGuarded<Map, core::LockRank::RealtimeSlots> m_slots;
};

} // namespace velmora::network
