#include "core/clipboard_view.hpp"

#include "core/app_core.hpp"
#include "core/core_accessors.hpp"
#include "core/edge_toward_device.hpp"
#include "core/snapshot.hpp"
#include "core/status_texts.hpp"

namespace velmora::core {

namespace {

constexpr std::string_view no_core_text = "clipboard sharing has no core";

class CoreClipboardView final : public ClipboardView {
public:
    explicit CoreClipboardView(std::shared_ptr<const CoreHandle> core)
        : m_core(std::move(core))
    {
    }

    std::shared_ptr<const void> lifetime() const override { return m_core->lock(); }

    model::AppSettings effective_settings() const override
    {
        auto core = m_core->lock();
        if (core) return core::effective_settings(*core);
        model::AppSettings exiting;
        exiting.sharingPaused = true;
        return exiting;
    }

    bool has_group() const override
    {
        auto core = m_core->lock();
        return core && group_package(*core).has_value();
    }

    std::string own_device_id() const override
    {
        auto core = m_core->lock();
        return core ? device_identity(*core).id : std::string {};
    }

    std::optional<std::string> group_member_name(std::string_view device_id) const override
    {
        auto core = m_core->lock();
        if (!core) return std::nullopt;
        return core->group().with([&](const model::PersistedState& state) -> std::optional<std::string> {
            if (!state.group) return std::nullopt;
            for (const auto& member : state.group->state.members)
                if (member.id == device_id) return member.name;
            return std::nullopt;
        });
    }

    model::ScreenEdge edge_toward_device(std::string_view device_id) const override
    {
        auto core = m_core->lock();
        return core ? core::edge_toward_device(*core, device_id) : model::ScreenEdge {};
    }

    std::vector<std::string> other_member_ids() const override
    {
        auto core = m_core->lock();
        return core ? core::other_member_ids(*core) : std::vector<std::string> {};
    }

    async::Task<Result<void>> send_to_member(std::string member_id, protocol::WireMessage message) override
    {
        auto core = m_core->lock();
        if (!core) co_return fail(no_core_text);
        // The port, not the core, is held across the send.
        auto network = core->ports().network;
        core.reset();
        co_return co_await network->send_to_member(std::move(member_id), std::move(message));
    }

    void set_last_error(std::string text) override
    {
        if (auto core = m_core->lock()) core::set_last_error(*core, std::move(text));
    }

    void request_clipboard_pulse(model::ClipboardPulseEvent event) override
    {
        if (auto core = m_core->lock()) core->ports().shell->request_clipboard_pulse(std::move(event));
    }

    void emit_snapshot() override
    {
        if (auto core = m_core->lock()) core::emit_snapshot(*core);
    }

    bool spawn(async::Task<void> task, std::string_view name) override
    {
        auto core = m_core->lock();
        return core && core->tasks().spawn(std::move(task), name);
    }

    Result<void> start_thread(
        std::string_view role, std::function<void(const async::StopFlag&)> body) override
    {
        auto core = m_core->lock();
        if (!core) return fail(no_core_text);
        // The core joins its threads before exit_requested goes away.
        const async::StopFlag* stop = &core->lifecycle().exit_requested();
        return core->start_thread(role, [body = std::move(body), stop] { body(*stop); });
    }

private:
    std::shared_ptr<const CoreHandle> m_core;
};

} // namespace

std::shared_ptr<ClipboardView> make_clipboard_view(std::shared_ptr<const CoreHandle> core)
{
    return std::make_shared<CoreClipboardView>(std::move(core));
}

} // namespace velmora::core
