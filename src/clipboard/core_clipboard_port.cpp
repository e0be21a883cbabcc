#include "clipboard/core_clipboard_port.hpp"

#include "base/log.hpp"
#include "clipboard/apply_clipboard.hpp"
#include "clipboard/clipboard_bundle.hpp"
#include "clipboard/clipboard_memory.hpp"
#include "clipboard/clipboard_watcher.hpp"

namespace velmora::clipboard {

namespace {

constexpr std::string_view not_attached_text = "clipboard sharing has no core";

} // namespace

CoreClipboardPort::CoreClipboardPort(std::shared_ptr<core::ClipboardView> core,
    std::shared_ptr<platform::Clipboard> clipboard, ClipboardDelivery delivery, ClipboardConfig config)
    : m_core(std::move(core))
    , m_clipboard(std::move(clipboard))
    , m_delivery(std::move(delivery))
    , m_config(config)
{
}

Result<void> CoreClipboardPort::start_watcher()
{
    auto lifetime = m_core->lifetime();
    if (!lifetime) return fail(not_attached_text);
    if (m_watcher_started.exchange(true)) return {};
    // Shares the core's ownership: the watcher's weak handle ends with the core.
    std::shared_ptr<ClipboardCore> handle(lifetime, static_cast<ClipboardCore*>(this));
    lifetime.reset();
    std::weak_ptr<ClipboardCore> weak = handle;
    auto started = m_core->start_thread("clipboard",
        [handle = std::move(handle), weak = std::move(weak), clipboard = m_clipboard](
            const async::StopFlag& stop) mutable {
            run_clipboard_watcher(std::move(handle), std::move(weak), std::move(clipboard), stop);
        });
    if (!started) {
        m_watcher_started.store(false);
        return fail(std::move(started.error()));
    }
    return {};
}

Result<void> CoreClipboardPort::apply_clipboard_bundle(protocol::ClipboardBundle bundle, std::string)
{
    // Held for the apply, as the watcher's calls hold it through their handle.
    auto lifetime = m_core->lifetime();
    if (!lifetime) return fail(not_attached_text);
    const std::size_t bytes = clipboard_bundle_bytes(bundle);
    auto applied = clipboard::apply_clipboard_bundle(*this, *m_clipboard, bundle, m_config);
    bundle = {};
    return_clipboard_memory(bytes, m_config);
    return applied;
}

model::AppSettings CoreClipboardPort::effective_settings() const
{
    return m_core->effective_settings();
}

bool CoreClipboardPort::has_group() const
{
    return m_core->has_group();
}

std::string CoreClipboardPort::own_device_id() const
{
    return m_core->own_device_id();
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
    m_core->set_last_error(std::move(text));
}

void CoreClipboardPort::spawn_clipboard_delivery(protocol::ClipboardBundle bundle, std::string fingerprint)
{
    if (!m_delivery) return;
    m_delivery(m_core, std::shared_ptr<ClipboardFingerprint>(m_echo_guard, &m_echo_guard->fingerprint),
        std::move(bundle), std::move(fingerprint));
}

std::optional<std::string> CoreClipboardPort::group_member_name(std::string_view device_id) const
{
    return m_core->group_member_name(device_id);
}

model::ScreenEdge CoreClipboardPort::edge_toward_device(std::string_view device_id) const
{
    return m_core->edge_toward_device(device_id);
}

void CoreClipboardPort::request_clipboard_pulse(model::ClipboardPulseEvent event)
{
    m_core->request_clipboard_pulse(std::move(event));
}

void CoreClipboardPort::emit_snapshot()
{
    m_core->emit_snapshot();
}

} // namespace velmora::clipboard
