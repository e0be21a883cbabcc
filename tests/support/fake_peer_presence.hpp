#pragma once
// Presence's records where the network is not linked: the test puts each computer's pause report,
// and the core finds them among its slots as it finds the network's. A report counts however old
// it is: how long one counts is presence's rule, tested with presence. The reports keep their
// place in the lock order, so the core's tests still check it.

#include "core/peer_presence_view.hpp"
#include "core/ranked_lock.hpp"
#include "core/subsystem_slots.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::testing {

class FakePeerPresence final : public core::SubsystemState, public core::PeerPresenceView {
public:
    // The fake among a core's slots, made on first use.
    static FakePeerPresence& of(core::SubsystemSlots& slots)
    {
        return slots.slot<FakePeerPresence>([] { return std::make_shared<FakePeerPresence>(); });
    }

    void put_pause_report(std::string_view id, core::PauseReport report)
    {
        m_reports.write()->insert_or_assign(std::string(id), report);
    }
    std::optional<core::PauseReport> pause_report(std::string_view id) const
    {
        auto reports = m_reports.read();
        auto found = reports->find(id);
        if (found == reports->end()) return std::nullopt;
        return found->second;
    }

    std::optional<bool> reported_sharing_pause(std::string_view device_id) const override
    {
        auto report = pause_report(device_id);
        if (!report) return std::nullopt;
        return report->paused;
    }
    core::TextMap<core::PauseReport> pause_reports() const override { return m_reports.copy(); }
    void forget_member(std::string_view member_id) override
    {
        auto reports = m_reports.write();
        if (auto found = reports->find(member_id); found != reports->end()) reports->erase(found);
    }
    void forget_group() override { m_reports.write()->clear(); }

private:
    core::RankedSharedGuarded<core::TextMap<core::PauseReport>, core::LockRank::PeerPauseReports> m_reports;
};

} // namespace velmora::testing
