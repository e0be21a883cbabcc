#include "network/presence_over_core.hpp"

#include "core/app_core.hpp"
#include "network/member_links.hpp"

#include <utility>

namespace velmora::network {

namespace {

constexpr std::string_view no_core_text = "presence has no core";

class CorePresenceLinks final : public PresenceLinks {
public:
    CorePresenceLinks(
        std::shared_ptr<const core::CoreHandle> core, std::shared_ptr<const NetworkContext> context)
        : m_core(std::move(core))
        , m_context(std::move(context))
    {
    }

    bool relay_allowed_for_control() const override
    {
        auto core = m_core->lock();
        return core && relay_allowed_for(*core, LinkPurpose::Control);
    }

    async::Task<Result<secure::SecureLink>> open_relay_control_link(std::string member_id) override
    {
        auto core = m_core->lock();
        if (!core) co_return fail(Error::from_text(ErrorKind::Unavailable, no_core_text));
        co_return co_await open_relay_member_link(
            std::move(core), m_context, std::move(member_id), LinkPurpose::Control);
    }

    void close_lan_link(std::string member_id) override
    {
        if (auto core = m_core->lock())
            core->ports().network->close_peer_link_on_path(std::move(member_id), model::ConnectionPath::Lan);
    }

private:
    std::shared_ptr<const core::CoreHandle> m_core;
    std::shared_ptr<const NetworkContext> m_context;
};

} // namespace

PresenceServices presence_services_over_core(
    std::shared_ptr<const core::CoreHandle> core, std::shared_ptr<const NetworkContext> context)
{
    return PresenceServices { core::make_heartbeat_view(core),
        std::make_shared<CorePresenceLinks>(core, context),
        ProbeLinks { context->socket_options, context->config.secure }, context->config.presence };
}

} // namespace velmora::network
