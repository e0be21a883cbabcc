#pragma once
// Who may hold a place among the incoming links. A link that has not yet proven membership is a
// stranger: strangers share a budget per source and a total below what members may use, and a
// new stranger never waits for room: the oldest stranger of its source (or of all, when the
// total is full) is closed to make it. A link of a member's key leaves the stranger budget once
// its first message decrypted (a replayed handshake proves the key, not a fresh sender), and is
// never closed for want of room from then on.

#include "base/async/signal.hpp"
#include "base/async/task.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace velmora::network {

struct StrangerLinkLimits {
    // Links from one source address (or one relay-announced device) not yet proven.
    std::size_t per_source = 16;
    // All strangers together; members are not counted against it.
    std::size_t total = 192;
};

class IncomingAdmission;

// One incoming link's place, kept while any part of the link runs.
class IncomingPlace {
public:
    IncomingPlace(const IncomingPlace&) = delete;
    IncomingPlace& operator=(const IncomingPlace&) = delete;
    ~IncomingPlace();

    // The link showed a trusted member's fresh traffic: it leaves the stranger budget for good.
    void prove_member();
    bool is_member() const { return m_member.load(std::memory_order_acquire); }
    // Completes once the link was closed to make room for a newer stranger.
    async::Task<void> wait_evicted();
    bool evicted() const { return m_evicted.load(std::memory_order_acquire); }

private:
    friend class IncomingAdmission;
    IncomingPlace(std::shared_ptr<IncomingAdmission> owner, std::string source, std::uint64_t serial);
    void evict();

    std::shared_ptr<IncomingAdmission> m_owner;
    std::string m_source;
    std::uint64_t m_serial;
    std::atomic<bool> m_member { false };
    std::atomic<bool> m_evicted { false };
    async::PermitSignal m_evict_signal;
};

class IncomingAdmission : public std::enable_shared_from_this<IncomingAdmission> {
public:
    // Admits a new link from `source` as a stranger, evicting older strangers when the budget
    // is full. Never refuses.
    std::shared_ptr<IncomingPlace> admit(std::string source, const StrangerLinkLimits& limits);

    // Incoming links now open, members and strangers, handshakes included.
    std::size_t open_links() const { return m_open.load(); }
    std::size_t strangers() const;
    // Strangers closed so far to make room.
    std::uint64_t evictions() const { return m_evictions.load(); }

private:
    friend class IncomingPlace;
    struct Stranger {
        std::uint64_t serial;
        std::string source;
        std::weak_ptr<IncomingPlace> place;
    };
    using Order = std::list<Stranger>; // oldest first

    // Under the lock: takes the stranger out of both indexes; false when it was not there.
    bool forget_locked(const std::string& source, std::uint64_t serial);
    void leave(const IncomingPlace& place);
    void leave_strangers(const IncomingPlace& place);

    mutable std::mutex m_mutex;
    Order m_order;
    std::map<std::uint64_t, Order::iterator> m_by_serial;
    std::map<std::string, std::list<Order::iterator>, std::less<>> m_by_source; // oldest first
    std::uint64_t m_next_serial = 0;
    std::atomic<std::size_t> m_open { 0 };
    std::atomic<std::uint64_t> m_evictions { 0 };
};

} // namespace velmora::network
