#include "core/relay_view.hpp"

#include "base/random.hpp"
#include "core/app_core.hpp"
#include "core/core_accessors.hpp"
#include "core/snapshot.hpp"
#include "core/status_texts.hpp"

namespace velmora::core {

namespace {

class CoreRelayView final : public RelayView {
public:
    explicit CoreRelayView(std::shared_ptr<const CoreHandle> core)
        : m_core(std::move(core))
    {
    }

    bool exiting() const override
    {
        auto core = m_core->lock();
        return !core || core->is_exiting();
    }

    Instant now() const override
    {
        auto core = m_core->lock();
        return core ? core->clock().now() : Instant {};
    }

    RelayGroupPolicy group_policy() const override
    {
        RelayGroupPolicy policy;
        auto core = m_core->lock();
        if (!core) return policy;
        core->group().with([&](const model::PersistedState& state) {
            if (!state.group) return;
            const auto& internet = state.group->state.internet;
            policy.fallback_enabled = internet && internet->fallbackEnabled;
            policy.group_secret = std::string(state.group->secret.view());
        });
        return policy;
    }

    std::optional<Instant> relay_hold() const override
    {
        auto core = m_core->lock();
        return core ? core->relay_hold_view().until() : std::nullopt;
    }

    std::string stored_relay_url() const override
    {
        auto core = m_core->lock();
        if (!core) return {};
        return core->group().with([](const model::PersistedState& state) { return state.settings.relayUrl; });
    }

    model::SecretText group_secret_text() const override
    {
        auto core = m_core->lock();
        if (!core) return {};
        return core->group().with([](const model::PersistedState& state) {
            return state.group ? state.group->secret : model::SecretText {};
        });
    }

    std::string own_public_key() const override
    {
        auto core = m_core->lock();
        return core ? core::device_identity(*core).publicKey : std::string {};
    }

    IdentityAndKey identity_and_static_key() const override
    {
        auto core = m_core->lock();
        return core ? core::identity_and_static_key(*core) : IdentityAndKey {};
    }

    std::vector<RelayPeerKey> relay_peer_keys() const override
    {
        auto core = m_core->lock();
        return core ? core::relay_peer_keys(*core) : std::vector<RelayPeerKey> {};
    }

    bool is_lan_reachable(std::string_view device_id) const override
    {
        auto core = m_core->lock();
        return core && core->lan_peers().is_reachable(device_id);
    }

    std::uint64_t membership_generation() const override
    {
        auto core = m_core->lock();
        return core ? core->lifecycle().membership_generation() : 0;
    }

    std::uint64_t random_u64() override
    {
        auto core = m_core->lock();
        return core ? velmora::random_u64(core->services().random) : 0;
    }

    std::shared_ptr<RelayShared> relay_shared() const override
    {
        auto core = m_core->lock();
        return core ? core->relay_handle() : nullptr;
    }

    void set_relay_status(model::RelayStatus status, std::optional<std::string> error) override
    {
        if (auto core = m_core->lock())
            core::set_relay_status(core->relay(), *core, status, std::move(error));
    }

    void emit_snapshot() override
    {
        if (auto core = m_core->lock()) core::emit_snapshot(*core);
    }

    void wake_lan_presence() override
    {
        if (auto core = m_core->lock()) core->lifecycle().network_changed().notify();
    }

    bool spawn(async::Task<void> task, std::string_view name) override
    {
        auto core = m_core->lock();
        return core && core->tasks().spawn(std::move(task), name);
    }

private:
    std::shared_ptr<const CoreHandle> m_core;
};

} // namespace

std::shared_ptr<RelayView> make_relay_view(std::shared_ptr<const CoreHandle> core)
{
    return std::make_shared<CoreRelayView>(std::move(core));
}

} // namespace velmora::core
