#pragma once
// Clipboard sharing as the core's port: the watcher and the apply of a received bundle, over
// the core's clipboard view and one platform clipboard. The port owns the clipboard's echo
// guard; the core holds the port for its life.

#include "clipboard/clipboard_config.hpp"
#include "clipboard/clipboard_core.hpp"
#include "clipboard/clipboard_echo_guard.hpp"
#include "core/clipboard_view.hpp"
#include "core/ports/clipboard_port.hpp"
#include "platform/clipboard.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace velmora::clipboard {

// Sends a new local bundle to the other members; must not wait for the network. The echo
// guard's last fingerprint lets the sender see that a newer content has superseded the bundle
// (its `fingerprint`).
using ClipboardDelivery = std::function<void(const std::shared_ptr<core::ClipboardView>& core,
    std::shared_ptr<ClipboardFingerprint> last_fingerprint, protocol::ClipboardBundle bundle,
    std::string fingerprint)>;

class CoreClipboardPort final : public core::ClipboardPort, private ClipboardCore {
public:
    // `core` is the view of the core this port serves; until that core exists every call fails.
    CoreClipboardPort(std::shared_ptr<core::ClipboardView> core,
        std::shared_ptr<platform::Clipboard> clipboard, ClipboardDelivery delivery,
        ClipboardConfig config = {});

    // Starts the thread "velmora-clipboard" as one of the core's threads; a second call does
    // nothing.
    Result<void> start_watcher() override;
    // The link loop has checked the sender against the bundle's origin.
    Result<void> apply_clipboard_bundle(
        protocol::ClipboardBundle bundle, std::string sender_device_id) override;

    // The fingerprint of what this computer last sent or wrote; none before the first.
    std::optional<std::string> last_fingerprint() const { return m_echo_guard->fingerprint.copy(); }

private:
    model::AppSettings effective_settings() const override;
    bool has_group() const override;
    std::string own_device_id() const override;
    ClipboardApplyLock& clipboard_apply_lock() override;
    ClipboardFingerprint& last_clipboard_fingerprint() override;
    void set_last_error(std::string text) override;
    void spawn_clipboard_delivery(protocol::ClipboardBundle bundle, std::string fingerprint) override;
    std::optional<std::string> group_member_name(std::string_view device_id) const override;
    model::ScreenEdge edge_toward_device(std::string_view device_id) const override;
    void request_clipboard_pulse(model::ClipboardPulseEvent event) override;
    void emit_snapshot() override;

    std::shared_ptr<core::ClipboardView> m_core;
    std::shared_ptr<platform::Clipboard> m_clipboard;
    ClipboardDelivery m_delivery;
    ClipboardConfig m_config;
    // Shared with the deliveries under way, which may outlast a call.
    std::shared_ptr<ClipboardEchoGuard> m_echo_guard = std::make_shared<ClipboardEchoGuard>();
    std::atomic<bool> m_watcher_started { false };
};

} // namespace velmora::clipboard
