#include "clipboard/core_clipboard_port.hpp"

#include "base/log.hpp"
#include "clipboard/apply_clipboard.hpp"
#include "clipboard/clipboard_bundle.hpp"
#include "clipboard/clipboard_memory.hpp"
#include "clipboard/clipboard_watcher.hpp"
#include "core/core_accessors.hpp"
#include "core/edge_toward_device.hpp"
#include "core/snapshot.hpp"
#include "core/status_texts.hpp"

namespace velmora::clipboard {

namespace {

constexpr std::string_view not_attached_text = "clipboard sharing has no core";

} // namespace

CoreClipboardPort::CoreClipboardPort(std::shared_ptr<const core::CoreHandle> core,
    std::shared_ptr<platform::Clipboard> clipboard, ClipboardDelivery delivery, ClipboardConfig config)
    : m_core(std::move(core))
    , m_clipboard(std::move(clipboard))
    , m_delivery(std::move(delivery))
    , m_config(config)
{
}

core::AppCore& CoreClipboardPort::core() const
{
    return *m_core->lock();
}

Result<void> CoreClipboardPort::start_watcher()
{
    auto core = m_core->lock();
    if (!core) return fail(not_attached_text);
    if (m_watcher_started.exchange(true)) return {};
    // Shares the core's ownership: the watcher's weak handle ends with the core.
    std::shared_ptr<ClipboardCore> handle(core, static_cast<ClipboardCore*>(this));
    std::weak_ptr<ClipboardCore> weak = handle;
    // The core joins its threads before exit_requested goes away.
    const async::StopFlag* stop = &core->lifecycle().exit_requested();
    auto started = core->start_thread("clipboard",
        [handle = std::move(handle), weak = std::move(weak), clipboard = m_clipboard, stop]() mutable {
            run_clipboard_watcher(std::move(handle), std::move(weak), std::move(clipboard), *stop);
        });
    if (!started) {
        m_watcher_started.store(false);
        return fail(std::move(started.error()));
    }
    return {};
}

Result<void> CoreClipboardPort::apply_clipboard_bundle(protocol::ClipboardBundle bundle, std::string)
{
    auto core = m_core->lock();
    if (!core) return fail(not_attached_text);
    const std::size_t bytes = clipboard_bundle_bytes(bundle);
    auto applied = clipboard::apply_clipboard_bundle(*this, *m_clipboard, bundle, m_config);
    bundle = {};
    return_clipboard_memory(bytes, m_config);
    return applied;
}

model::AppSettings CoreClipboardPort::effective_settings() const
{
    return core::effective_settings(core());
}

bool CoreClipboardPort::has_group() const
{
    return core::group_package(core()).has_value();
}

std::string CoreClipboardPort::own_device_id() const
{
    return core::device_identity(core()).id;
}

ClipboardApplyLock& CoreClipboardPort::clipboard_apply_lock()
{
    return m_echo_guard->apply_lock;
}

ClipboardFingerprint& CoreClipboardPort::last_clipboard_fingerprint()
{
    return m_echo_guard->fingerprint;
}

void CoreClipboardPort::set_last_error(std::string text)
{
    core::set_last_error(core(), std::move(text));
}

void CoreClipboardPort::spawn_clipboard_delivery(protocol::ClipboardBundle bundle, std::string fingerprint)
{
    auto core = m_core->lock();
    if (!core || !m_delivery) return;
    m_delivery(core, std::shared_ptr<ClipboardFingerprint>(m_echo_guard, &m_echo_guard->fingerprint),
        std::move(bundle), std::move(fingerprint));
}

std::optional<std::string> CoreClipboardPort::group_member_name(std::string_view device_id) const
{
    return core().group().with([&](const model::PersistedState& state) -> std::optional<std::string> {
        if (!state.group) return std::nullopt;
        for (const auto& member : state.group->state.members)
            if (member.id == device_id) return member.name;
        return std::nullopt;
    });
}

model::ScreenEdge CoreClipboardPort::edge_toward_device(std::string_view device_id) const
{
    return core::edge_toward_device(core(), device_id);
}

void CoreClipboardPort::request_clipboard_pulse(model::ClipboardPulseEvent event)
{
    core().ports().shell->request_clipboard_pulse(std::move(event));
}

void CoreClipboardPort::emit_snapshot()
{
    core::emit_snapshot(core());
}

} // namespace velmora::clipboard
