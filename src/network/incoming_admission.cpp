#include "network/incoming_admission.hpp"

#include <algorithm>
#include <vector>

namespace velmora::network {

IncomingPlace::IncomingPlace(
    std::shared_ptr<IncomingAdmission> owner, std::string source, std::uint64_t serial)
    : m_owner(std::move(owner))
    , m_source(std::move(source))
    , m_serial(serial)
{
}

IncomingPlace::~IncomingPlace()
{
    m_owner->leave(*this);
}

void IncomingPlace::prove_member()
{
    if (m_member.exchange(true, std::memory_order_acq_rel)) return;
    m_owner->leave_strangers(*this);
}

async::Task<void> IncomingPlace::wait_evicted()
{
    return m_evict_signal.wait();
}

void IncomingPlace::evict()
{
    m_evicted.store(true, std::memory_order_release);
    m_evict_signal.notify();
}

std::shared_ptr<IncomingPlace> IncomingAdmission::admit(std::string source, const StrangerLinkLimits& limits)
{
    const std::size_t per_source = std::max<std::size_t>(limits.per_source, 1);
    const std::size_t total = std::max<std::size_t>(limits.total, 1);
    std::vector<std::shared_ptr<IncomingPlace>> to_close;
    std::shared_ptr<IncomingPlace> place;
    {
        std::lock_guard lock(m_mutex);
        auto take_oldest = [&](Order::iterator oldest) {
            if (auto held = oldest->place.lock()) to_close.push_back(std::move(held));
            forget_locked(std::string(oldest->source), oldest->serial);
        };
        if (auto found = m_by_source.find(source); found != m_by_source.end())
            while (found->second.size() >= per_source) {
                take_oldest(found->second.front());
                found = m_by_source.find(source);
                if (found == m_by_source.end()) break;
            }
        while (m_order.size() >= total)
            take_oldest(m_order.begin());

        const std::uint64_t serial = m_next_serial++;
        place = std::shared_ptr<IncomingPlace>(new IncomingPlace(shared_from_this(), source, serial));
        auto at = m_order.insert(m_order.end(), Stranger { serial, source, place });
        m_by_serial.emplace(serial, at);
        m_by_source[std::move(source)].push_back(at);
        m_open.fetch_add(1);
    }
    // Woken outside the lock; each evicted link closes itself on its own task.
    m_evictions.fetch_add(to_close.size());
    for (auto& evicted : to_close)
        evicted->evict();
    return place;
}

std::size_t IncomingAdmission::strangers() const
{
    std::lock_guard lock(m_mutex);
    return m_order.size();
}

bool IncomingAdmission::forget_locked(const std::string& source, std::uint64_t serial)
{
    auto found = m_by_serial.find(serial);
    if (found == m_by_serial.end()) return false;
    auto at = found->second;
    m_by_serial.erase(found);
    if (auto of_source = m_by_source.find(source); of_source != m_by_source.end()) {
        std::erase(of_source->second, at);
        if (of_source->second.empty()) m_by_source.erase(of_source);
    }
    m_order.erase(at);
    return true;
}

void IncomingAdmission::leave_strangers(const IncomingPlace& place)
{
    std::lock_guard lock(m_mutex);
    forget_locked(place.m_source, place.m_serial);
}

void IncomingAdmission::leave(const IncomingPlace& place)
{
    leave_strangers(place);
    m_open.fetch_sub(1);
}

} // namespace velmora::network
