#pragma once
// The real-time stream: one kept secure link per target computer that carries every forwarded
// key, button, wheel, pointer and cursor event, with a short send deadline, one reconnect per
// event, and a background move back to the local network once no key is held through it.
//
// The slot table (RealtimeSlots, kept by the core for its life) is the registry of kept outgoing
// links: one slot per target, created on the first send. Other code touches a slot's link only through
// close_peer_link_on_path, close_lan_peer_links and clear_path_cache, which never wait for a
// send in progress.

#include "base/async/async_mutex.hpp"
#include "base/async/task.hpp"
#include "base/error.hpp"
#include "core/app_core.hpp"
#include "core/core_tables.hpp"
#include "core/subsystem_slots.hpp"
#include "model/payload/snapshot_parts.hpp"
#include "model/realtime/datagram_payload.hpp"
#include "network/network_context.hpp"
#include "network/send_deadline.hpp"
#include "protocol/secure/secure_link.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
};

// Every target's slot. A member that goes loses its slot; the link closes as the last handle
// goes, which a running send keeps.
class RealtimeSlots final : public core::SubsystemState {
public:
    using Map = core::TextMap<std::shared_ptr<RealtimeStreamSlot>>;

    explicit RealtimeSlots(RandomSource& random)
        : m_slots(core::seeded_map<std::shared_ptr<RealtimeStreamSlot>>(random))
    {
    }
    template <typename Function> decltype(auto) with(Function&& function)
    {
        return m_slots.with(std::forward<Function>(function));
    }

    void forget_member(std::string_view member_id) override;
    void forget_group() override;

private:
    core::RankedGuarded<Map, core::LockRank::RealtimeSlots> m_slots;
};

// The core's slot table, made on first use.
RealtimeSlots& realtime_slots(core::AppCore& core);

// Sends one event to the target on its kept link, opening one when there is none. Callers
// await one send at a time per target; the sequence number is taken under the slot's lock,
// so even concurrent callers put events on the wire in sequence order. The target's id is
// borrowed, not copied (a copy per event would allocate): await the send where it is made.
async::Task<Result<void>> send_realtime_event(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string_view target, model::DatagramEvent event);

// The target's slot, created empty when it has none.
std::shared_ptr<RealtimeStreamSlot> realtime_stream_slot(core::AppCore& core, std::string_view device_id);

bool realtime_path_still_valid(core::AppCore& core, std::string_view device_id, model::ConnectionPath path);
// True only for a TCP link whose peer address and port are those of the member's LAN record.
bool realtime_stream_matches_lan_address(
    core::AppCore& core, std::string_view device_id, secure::SecureLink& link);

// Starts the move back to the LAN when the member is reachable there, no back-off runs and no
// move runs for the slot yet. Returns at once.
void maybe_start_lan_upgrade(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string device_id,
    std::shared_ptr<RealtimeStreamSlot> slot);
async::Task<void> upgrade_realtime_to_lan(std::string device_id, std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::shared_ptr<RealtimeStreamSlot> slot);

// Closes the device's kept link when it runs over `path`; does nothing while a send holds it.
void close_peer_link_on_path(core::AppCore& core, std::string_view device_id, model::ConnectionPath path);
void close_lan_peer_links(core::AppCore& core);
// Forgets every slot; their links close as the last handle goes.
void clear_path_cache(core::AppCore& core);

} // namespace velmora::network
