#pragma once
// The group and identity part of the core: the saved state under the state mutex, this
// process's earlier device ids, and the device's Noise static key.
//
// The state mutex ranks below the key's lock: a reader that needs both takes the state first.
// The state mutex is not recursive; code holding it works on the state it was handed.

#include "base/async/published_ptr.hpp"
#include "core/ranked_lock.hpp"
#include "core/routing_view.hpp"
#include "core/saved_state_store.hpp"
#include "model/device_key.hpp"
#include "model/state/persisted_state.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmora::core {

class GroupIdentity {
public:
    using StaticKey = std::shared_ptr<const model::X25519PrivateKey>;
    using StateMutex = RankedMutex<LockRank::State>;
    using StateGuard = async::Guard<const model::PersistedState, std::unique_lock<StateMutex>>;
    using KeyGuard = async::Guard<const StaticKey, std::shared_lock<RankedSharedMutex<LockRank::DeviceKey>>>;
    static constexpr std::size_t earlier_own_ids_kept = 64;

    GroupIdentity(std::filesystem::path state_path, std::shared_ptr<SavedStateStore> store,
        model::PersistedState state, model::X25519PrivateKey static_key);
    GroupIdentity(const GroupIdentity&) = delete;
    GroupIdentity& operator=(const GroupIdentity&) = delete;

    // Reads the saved state under the state mutex.
    [[nodiscard]] StateGuard lock() const { return { m_state, std::unique_lock(m_mutex) }; }
    template <typename Function> decltype(auto) with(Function&& function) const
    {
        auto guard = lock();
        return std::forward<Function>(function)(*guard);
    }
    model::PersistedState copy() const { return *lock(); }

    // Changes the saved state under the state mutex and republishes the routing view before
    // the mutex is released, so views appear in the order of the changes. `change` saves
    // itself where it must (through save) and returns what the caller wants back.
    template <typename Change> decltype(auto) modify(Change&& change)
    {
        std::unique_lock guard(m_mutex);
        async::HeldGuardMark mark;
        struct Republish {
            GroupIdentity& part;
            ~Republish() { part.publish_routing_view_locked(); }
        } republish { *this };
        return std::forward<Change>(change)(m_state);
    }

    // Writes `state` to the state file; called from inside modify, before memory changes.
    Result<void> save(const model::PersistedState& state) { return m_store->save(m_state_path, state); }

    std::shared_ptr<const RoutingView> routing_view() const { return m_routing_view.load(); }

    // The earlier own ids (before key rotations), newest last and bounded. Its own beacons may
    // still be in the LAN table under them, and it must never list itself as nearby. The caller
    // holds the state mutex (inside lock or modify).
    const std::vector<std::string>& earlier_own_ids_locked() const { return m_earlier_own_ids; }
    void remember_earlier_id_locked(std::string id);

    StaticKey static_key() const { return *read_static_key(); }
    // Taken inside the state mutex when both are needed.
    [[nodiscard]] KeyGuard read_static_key() const { return m_static_key.read(); }
    void replace_static_key(const model::X25519PrivateKey& key);

private:
    void publish_routing_view_locked() { m_routing_view.store(make_routing_view(m_state)); }

    const std::filesystem::path m_state_path;
    const std::shared_ptr<SavedStateStore> m_store;
    mutable StateMutex m_mutex;
    model::PersistedState m_state;
    std::vector<std::string> m_earlier_own_ids;
    RankedSharedGuarded<StaticKey, LockRank::DeviceKey> m_static_key;
    async::PublishedPtr<const RoutingView> m_routing_view;
};

} // namespace velmora::core
