#include "core/discovery_view.hpp"

#include "core/app_core.hpp"
#include "core/core_accessors.hpp"
#include "core/lan_peers.hpp"
#include "core/status_texts.hpp"

#include <boost/asio/post.hpp>

namespace velmora::core {

namespace {

constexpr std::string_view no_core_text = "discovery has no core";

class CoreDiscoveryView final : public DiscoveryView {
public:
    explicit CoreDiscoveryView(std::shared_ptr<const CoreHandle> core)
        : m_core(std::move(core))
    {
    }

    bool exiting() const override
    {
        auto core = m_core->lock();
        return !core || core->is_exiting();
    }

    LocalServiceFacts local_service() const override
    {
        LocalServiceFacts facts;
        auto core = m_core->lock();
        if (!core) return facts;
        core->group().with([&](const model::PersistedState& state) {
            facts.identity = state.device.identity;
            if (state.group) {
                const model::GroupState& group = state.group->state;
                facts.group = AdvertisedGroup { group.id, group.name, group.members.size() };
            }
            facts.sharing_paused = effective_settings_of(state.settings, core->flags()).sharingPaused;
        });
        facts.tcp_port = core->tcp_port();
        facts.udp_port = core->udp_port();
        return facts;
    }

    void observe_lan_peer(LanPeer peer) override
    {
        if (auto core = m_core->lock()) core::observe_lan_peer(*core, std::move(peer));
    }

    void observe_withdrawal(std::string_view device_id) override
    {
        auto core = m_core->lock();
        // Only a member's withdrawal matters: a computer outside the group is merely not listed.
        if (core && is_listed_member(*core, device_id))
            core->ports().network->check_member_departure(std::string(device_id));
    }

    void set_last_error(std::string text) override
    {
        if (auto core = m_core->lock()) core::set_last_error(*core, std::move(text));
    }

    bool clear_last_error_with_prefix(std::string_view prefix) override
    {
        auto core = m_core->lock();
        return core && core::clear_last_error_with_prefix(*core, prefix);
    }

    void mark_discovery_active() override
    {
        if (auto core = m_core->lock())
            core->counters().discovery_active.store(true, std::memory_order_release);
    }

    void post(std::function<void()> work) override
    {
        if (auto core = m_core->lock()) boost::asio::post(core->tasks().executor(), std::move(work));
    }

    Result<void> start_thread(std::string_view role, std::function<void()> body) override
    {
        auto core = m_core->lock();
        if (!core) return fail(no_core_text);
        return core->start_thread(role, std::move(body));
    }

    bool spawn(std::function<async::Task<void>()> factory, std::string_view name) override
    {
        auto core = m_core->lock();
        return core && core->tasks().spawn(std::move(factory), name);
    }

    Result<void> start_peer_prune() override
    {
        auto core = m_core->lock();
        if (!core) return fail(no_core_text);
        return core::start_peer_prune(core);
    }

    const MonotonicClock* clock() const override
    {
        auto core = m_core->lock();
        return core ? &core->clock() : nullptr;
    }

private:
    std::shared_ptr<const CoreHandle> m_core;
};

} // namespace

std::shared_ptr<DiscoveryView> make_discovery_view(std::shared_ptr<const CoreHandle> core)
{
    return std::make_shared<CoreDiscoveryView>(std::move(core));
}

} // namespace velmora::core
