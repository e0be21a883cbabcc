#pragma once
// The group of a started core, as the tests' network port spreads a fan-out or broadcast over
// it. It holds the core weakly: once the core is gone nothing is reached.

#include "core/core_accessors.hpp"
#include "support/recording_network_port.hpp"

#include <memory>

namespace velmora::testing {

class CoreSpreadGroup final : public SpreadGroup {
public:
    explicit CoreSpreadGroup(std::weak_ptr<core::AppCore> core)
        : m_core(std::move(core))
    {
    }

    std::vector<std::string> other_member_ids() const override
    {
        auto core = m_core.lock();
        return core ? core::other_member_ids(*core) : std::vector<std::string> {};
    }

    std::vector<std::pair<std::string, protocol::GroupSyncMessage>> group_syncs(
        std::optional<protocol::GroupPackage> package) const override
    {
        std::vector<std::pair<std::string, protocol::GroupSyncMessage>> syncs;
        auto core = m_core.lock();
        if (!core) return syncs;
        if (!package) package = core::group_package(*core);
        if (!package) return syncs;
        const auto identity = core::device_identity(*core);
        for (const auto& member : package->group.members) {
            if (member.id == identity.id) continue;
            syncs.emplace_back(member.id,
                protocol::GroupSyncMessage { *package, identity, core->tcp_port(), core->udp_port() });
        }
        return syncs;
    }

private:
    std::weak_ptr<core::AppCore> m_core;
};

// What `port` spreads over: the group of `core`.
inline void spread_over(RecordingNetworkPort& port, const std::shared_ptr<core::AppCore>& core)
{
    port.attach(std::make_shared<CoreSpreadGroup>(core));
}

} // namespace velmora::testing
