#include "core/ranked_lock.hpp"

#include "base/log.hpp"

#include <array>
#include <atomic>
#include <cstdlib>

namespace velmora::core {
namespace {

// Deep enough for every nesting the core allows; deeper nesting is itself a fault.
constexpr std::size_t max_held = 16;

struct HeldRanks {
    std::array<LockRank, max_held> ranks {};
    std::size_t count = 0;
};

thread_local HeldRanks t_held;

void abort_on_violation(LockRank held, LockRank taken)
{
    VELMORA_ERROR(log_targets::core, "lock order violated: {} taken while holding {}", lock_rank_name(taken),
        lock_rank_name(held));
    std::abort();
}

std::atomic<LockOrderViolationHandler> g_handler { &abort_on_violation };

} // namespace

std::string_view lock_rank_name(LockRank rank)
{
    switch (rank) {
    case LockRank::InputRouting:
        return "input routing";
    case LockRank::LanPeers:
        return "lan_peers";
    case LockRank::State:
        return "state";
    case LockRank::DeviceKey:
        return "device_static_key";
    case LockRank::PeerPauseReports:
        return "peer_pause_reports";
    case LockRank::RelayPresence:
        return "relay presence";
    case LockRank::Runtime:
        return "runtime";
    case LockRank::IncomingJoins:
        return "incoming_joins";
    case LockRank::RelayStatus:
        return "relay status";
    case LockRank::SequenceWindow:
        return "sequence_window";
    case LockRank::OutgoingJoins:
        return "outgoing_joins";
    case LockRank::RealtimeSlots:
        return "realtime_slots";
    case LockRank::HeldRemoteInput:
        return "held_remote_input";
    case LockRank::LanUpgradeBackoff:
        return "lan_upgrade_backoff";
    case LockRank::SyncCooldown:
        return "sync_cooldown";
    case LockRank::ClipboardApply:
        return "clipboard_apply_lock";
    case LockRank::ClipboardFingerprint:
        return "clipboard_fingerprint";
    case LockRank::Discovery:
        return "discovery";
    case LockRank::RelayHold:
        return "relay_hold_until";
    case LockRank::RelayRequestReceiver:
        return "relay request_receiver";
    case LockRank::ActiveStreamLease:
        return "active_stream_lease";
    case LockRank::CoreThreads:
        return "core threads";
    case LockRank::SnapshotEmission:
        return "snapshot emission";
    }
    return "unknown lock";
}

LockOrderViolationHandler set_lock_order_violation_handler(LockOrderViolationHandler handler)
{
    return g_handler.exchange(handler ? handler : &abort_on_violation);
}

std::size_t held_lock_ranks() noexcept
{
    return t_held.count;
}

namespace detail {

void before_lock(LockRank rank) noexcept
{
    // Ranks are pushed in rising order, so the last one is the highest held.
    if (t_held.count != 0 && t_held.ranks[t_held.count - 1] >= rank)
        g_handler.load()(t_held.ranks[t_held.count - 1], rank);
}

void after_lock(LockRank rank) noexcept
{
    if (t_held.count == max_held) {
        g_handler.load()(t_held.ranks[max_held - 1], rank);
        return;
    }
    // Kept sorted: a recorded violation (tests go on after one) may push a lower rank.
    std::size_t at = t_held.count;
    while (at > 0 && t_held.ranks[at - 1] > rank) {
        t_held.ranks[at] = t_held.ranks[at - 1];
        --at;
    }
    t_held.ranks[at] = rank;
    ++t_held.count;
}

void after_unlock(LockRank rank) noexcept
{
    // Guards may end in any order (a moved unique_lock), so the rank is searched for.
    for (std::size_t i = t_held.count; i > 0; --i) {
        if (t_held.ranks[i - 1] == rank) {
            for (std::size_t j = i; j < t_held.count; ++j)
                t_held.ranks[j - 1] = t_held.ranks[j];
            --t_held.count;
            return;
        }
    }
}

} // namespace detail

} // namespace velmora::core
