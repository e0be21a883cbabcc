#pragma once
// Locks that know their place in the core's lock order.
//
// Every lock of AppCore has a rank; a thread may only take a lock whose rank is above every
// rank it already holds. Debug builds keep the held ranks per thread and report a lock taken
// against the order at the moment it is taken, so an inversion fails a test on the first run
// instead of deadlocking once in a while (glibc's read-write locks prefer readers and hide the
// deadlocks a writer-preferring lock would hit). Release builds are plain std locks.

#include "base/async/guarded.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>

namespace velmora::core {

// Gaps leave room for locks added later.
enum class LockRank : std::uint16_t {
    InputRouting = 10,
    LanPeers = 20,
    State = 30,
    DeviceKey = 40,
    // Presence's pause reports: taken by their writers alone (readers load the published copy).
    PeerPauseReports = 50,
    // Taken after the state mutex only by the snapshot, in this order.
    RelayPresence = 60,
    Runtime = 70,
    IncomingJoins = 80,
    RelayStatus = 90,
    // Taken alone.
    SequenceWindow = 200,
    OutgoingJoins = 210,
    RealtimeSlots = 220,
    HeldRemoteInput = 230,
    LanUpgradeBackoff = 240,
    SyncCooldown = 250,
    ClipboardApply = 260, // before the fingerprint
    ClipboardFingerprint = 270,
    Discovery = 280,
    RelayHold = 290,
    RelayRequestReceiver = 295,
    ActiveStreamLease = 300,
    CoreThreads = 310,
    SnapshotEmission = 320,
};

std::string_view lock_rank_name(LockRank rank);

#ifdef NDEBUG
inline constexpr bool lock_order_checks_enabled = false;
#else
inline constexpr bool lock_order_checks_enabled = true;
#endif

// Called when a thread holding `held` takes `taken` (held >= taken). The default logs at error
// and aborts; tests install a recorder.
using LockOrderViolationHandler = void (*)(LockRank held, LockRank taken);
LockOrderViolationHandler set_lock_order_violation_handler(LockOrderViolationHandler handler);

namespace detail {
void before_lock(LockRank rank) noexcept;
void after_lock(LockRank rank) noexcept;
void after_unlock(LockRank rank) noexcept;
} // namespace detail

// Ranks this thread holds now (0 in release builds).
std::size_t held_lock_ranks() noexcept;

// A mutex (or a read-write lock) whose every lock is checked against the ranks this thread holds.
template <LockRank Rank, typename Mutex> class RankedLockable {
public:
    static constexpr LockRank rank = Rank;

    void lock()
    {
        if constexpr (lock_order_checks_enabled) detail::before_lock(Rank);
        m_mutex.lock();
        if constexpr (lock_order_checks_enabled) detail::after_lock(Rank);
    }
    bool try_lock()
    {
        // A try-lock cannot deadlock, so only its holding is recorded.
        if (!m_mutex.try_lock()) return false;
        if constexpr (lock_order_checks_enabled) detail::after_lock(Rank);
        return true;
    }
    void unlock()
    {
        if constexpr (lock_order_checks_enabled) detail::after_unlock(Rank);
        m_mutex.unlock();
    }
    // A read lock counts like a write lock: a reader waiting behind a writer deadlocks as well.
    void lock_shared() requires requires(Mutex& mutex) { mutex.lock_shared(); }
    {
        if constexpr (lock_order_checks_enabled) detail::before_lock(Rank);
        m_mutex.lock_shared();
        if constexpr (lock_order_checks_enabled) detail::after_lock(Rank);
    }
    bool try_lock_shared() requires requires(Mutex& mutex) { mutex.try_lock_shared(); }
    {
        if (!m_mutex.try_lock_shared()) return false;
        if constexpr (lock_order_checks_enabled) detail::after_lock(Rank);
        return true;
    }
    void unlock_shared() requires requires(Mutex& mutex) { mutex.unlock_shared(); }
    {
        if constexpr (lock_order_checks_enabled) detail::after_unlock(Rank);
        m_mutex.unlock_shared();
    }

private:
    Mutex m_mutex;
};

template <LockRank Rank> using RankedMutex = RankedLockable<Rank, std::mutex>;
template <LockRank Rank> using RankedSharedMutex = RankedLockable<Rank, std::shared_mutex>;

// A value under a ranked mutex. Guards count for the guard-across-await check of
// base/async/guard_check.hpp.
template <typename T, LockRank Rank> using RankedGuarded = async::Guarded<T, RankedMutex<Rank>>;

// A value under a ranked read-write lock.
template <typename T, LockRank Rank>
using RankedSharedGuarded = async::SharedGuarded<T, RankedSharedMutex<Rank>>;

} // namespace velmora::core
