#include "core/heartbeat_view.hpp"

#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "core/app_core.hpp"
#include "core/core_accessors.hpp"
#include "core/group_policy.hpp"
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"

#include <map>

namespace velmora::core {

namespace {

class CoreHeartbeatView final : public HeartbeatView {
public:
    explicit CoreHeartbeatView(std::shared_ptr<const CoreHandle> core)
        : m_core(std::move(core))
    {
    }

    bool exiting() const override
    {
        auto core = m_core->lock();
        return !core || core->is_exiting();
    }

    async::Task<bool> network_changed_before(async::TimerClock::time_point deadline) override
    {
        auto core = m_core->lock();
        if (!core) co_return false;
        co_return co_await async::with_deadline(core->lifecycle().network_changed().wait(), deadline);
    }

    bool spawn(async::Task<void> task, std::string_view name) override
    {
        auto core = m_core->lock();
        return core && core->tasks().spawn(std::move(task), name);
    }

    bool is_listed_member(std::string_view id) const override
    {
        auto core = m_core->lock();
        return core && core::is_listed_member(*core, id);
    }

    std::vector<LanPeer> member_lan_candidates(std::string_view id) const override
    {
        auto core = m_core->lock();
        return core ? core::member_lan_candidates(*core, id) : std::vector<LanPeer> {};
    }

    bool internet_fallback() const override
    {
        auto core = m_core->lock();
        return core && group_internet_policy(*core).fallback;
    }

    std::vector<LanPeer> lan_peers() const override
    {
        auto core = m_core->lock();
        return core ? core->lan_peers().entries() : std::vector<LanPeer> {};
    }

    bool lan_reachable(std::string_view id) const override
    {
        auto core = m_core->lock();
        return core && core->lan_peers().is_reachable(id);
    }

    StaticKey static_key() const override
    {
        auto core = m_core->lock();
        return core ? core->group().static_key() : StaticKey {};
    }

    std::vector<model::DisplayInfo> own_displays() const override
    {
        auto core = m_core->lock();
        return core ? core->ports().input->list_local_displays() : std::vector<model::DisplayInfo> {};
    }

    bool sharing_paused() const override
    {
        auto core = m_core->lock();
        return core && effective_settings(*core).sharingPaused;
    }

    bool sharing_counts_as_paused() const override
    {
        auto core = m_core->lock();
        return !core || effective_sharing_paused(*core);
    }

    bool relay_connected() const override
    {
        auto core = m_core->lock();
        return core && core->relay().status.with_read([](const RelayStatusState& state) {
            return state.status == model::RelayStatus::Connected;
        });
    }

    std::vector<std::string> relay_online() const override
    {
        auto core = m_core->lock();
        return core ? core->presence().relay_members() : std::vector<std::string> {};
    }

    bool on_relay(std::string_view id) const override
    {
        auto core = m_core->lock();
        return core && core->presence().on_relay(id);
    }

    bool record_lan_answer(std::string_view id, const LanAddress& address, std::uint32_t latency_ms) override
    {
        auto core = m_core->lock();
        return core && record_lan_peer_address(*core, id, address, latency_ms);
    }

    void record_member_word(std::string_view id, std::optional<bool> paused,
        const std::vector<model::DisplayInfo>& displays) override
    {
        auto core = m_core->lock();
        if (!core) return;
        record_member_pause(*core, id, paused);
        record_peer_displays(*core, id, displays);
    }

    void refresh_probe_latency(std::string_view id, std::uint32_t latency_ms) override
    {
        if (auto core = m_core->lock()) core->lan_peers().refresh_probe_latency(id, latency_ms);
    }

    LostContact record_lost_contact(std::string_view id) override
    {
        auto core = m_core->lock();
        return core ? core->lan_peers().record_lost_contact(id) : LostContact::AfterLapse;
    }

    void record_lan_failure(std::string_view id) override
    {
        if (auto core = m_core->lock()) core->presence().record_lan_failure(id);
    }

    void end_lan_contact(std::string_view id) override
    {
        if (auto core = m_core->lock())
            core->lan_peers().update(id, [](LanPeer& peer) { peer.last_contact.reset(); });
    }

    void refresh_own_displays(std::vector<model::DisplayInfo> displays) override
    {
        auto core = m_core->lock();
        if (!core) return;
        const std::string own_id = device_identity(*core).id;
        if (auto applied = apply_member_displays(*core, own_id, std::move(displays)); !applied)
            VELMORA_DEBUG(
                log_targets::discovery, "could not refresh local display topology: {}", applied.error());
    }

    void emit_snapshot() override
    {
        if (auto core = m_core->lock()) core::emit_snapshot(*core);
    }

private:
    std::shared_ptr<const CoreHandle> m_core;
};

} // namespace

std::shared_ptr<HeartbeatView> make_heartbeat_view(std::shared_ptr<const CoreHandle> core)
{
    return std::make_shared<CoreHeartbeatView>(std::move(core));
}

} // namespace velmora::core
