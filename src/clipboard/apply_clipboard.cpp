#include "clipboard/apply_clipboard.hpp"

#include "base/log.hpp"
#include "clipboard/clipboard_bundle.hpp"
#include "clipboard/png_image.hpp"

namespace velmora::clipboard {

namespace {

Result<platform::ClipboardContent> prepare_content(
    const protocol::ClipboardBundle& bundle, bool wants_bitmap, const ClipboardConfig& config)
{
    platform::ClipboardContent content;
    content.text = bundle.text;
    content.html = bundle.html;
    content.rtf = bundle.rtf;
    if (bundle.png) {
        // Judged before the clipboard is touched: a picture refused writes nothing. Where the
        // system takes PNG as it came (X11), nothing is decoded: a few bytes may declare a
        // picture of gigabytes.
        if (wants_bitmap) {
            auto bitmap = decode_png(*bundle.png, config);
            if (!bitmap)
                return fail(std::move(bitmap.error()).context("the received image could not be used"));
            content.bitmap = std::move(*bitmap);
        } else if (auto size = inspect_png(*bundle.png, config); !size) {
            return fail(std::move(size.error()).context("the received image could not be used"));
        }
        content.png = bundle.png;
    }
    return content;
}

// Puts the echo guard's fingerprint back unless the apply got through.
class FingerprintRestore {
public:
    FingerprintRestore(ClipboardFingerprint& stored, std::optional<std::string> previous)
        : m_stored(stored)
        , m_previous(std::move(previous))
    {
    }
    FingerprintRestore(const FingerprintRestore&) = delete;
    FingerprintRestore& operator=(const FingerprintRestore&) = delete;
    ~FingerprintRestore()
    {
        if (m_armed) m_stored.with([&](std::optional<std::string>& value) { value = std::move(m_previous); });
    }
    void dismiss() { m_armed = false; }

private:
    ClipboardFingerprint& m_stored;
    std::optional<std::string> m_previous;
    bool m_armed = true;
};

} // namespace

Result<void> apply_clipboard_bundle(ClipboardCore& core, platform::Clipboard& clipboard,
    const protocol::ClipboardBundle& bundle, const ClipboardConfig& config)
{
    const model::AppSettings settings = core.effective_settings();
    if (!settings.clipboardEnabled || settings.sharingPaused) return {};
    const std::string fingerprint = fingerprint_clipboard_bundle(bundle);
    auto& stored = core.last_clipboard_fingerprint();
    if (stored.copy() == fingerprint) return {};

    {
        std::unique_lock apply_lock(core.clipboard_apply_lock());
        // Stored before the write: the watcher then takes the write for an echo, and a local
        // delivery still retrying sees that it was superseded.
        // Put back on every way out that did not write, an exception included.
        FingerprintRestore restore(stored, stored.with([&](std::optional<std::string>& value) {
            return std::exchange(value, fingerprint);
        }));

        if (has_any_clipboard_format(bundle)) {
            auto content = prepare_content(bundle, clipboard.wants_bitmap(), config);
            if (!content) return fail(std::move(content.error()));
            auto written = clipboard.write(*content);
            if (!written) return fail(std::move(written.error()));
        }
        restore.dismiss();

        // What the watcher will read back can differ from what was sent (a system may add or
        // convert formats), so that is what the echo guard remembers.
        if (auto reader = clipboard.open_reader()) {
            if (auto reread = read_clipboard_bundle(**reader, bundle.origin_device_id)) {
                std::string reread_fingerprint = fingerprint_clipboard_bundle(*reread);
                stored.with(
                    [&](std::optional<std::string>& value) { value = std::move(reread_fingerprint); });
            }
        }
    }

    auto name = core.group_member_name(bundle.origin_device_id);
    if (!name) return fail("clipboard sender is not in this group");
    model::ClipboardPulseEvent event;
    event.originDeviceId = bundle.origin_device_id;
    event.originName = std::move(*name);
    event.direction = core.edge_toward_device(bundle.origin_device_id);
    event.formats = clipboard_bundle_formats(bundle);

    if (core.effective_settings().showClipboardPulse) {
        VELMORA_INFO(log_targets::clipboard, "Incoming clipboard applied; requesting edge pulse from {}",
            model::screen_edge_log_name(event.direction));
        core.request_clipboard_pulse(std::move(event));
    }
    core.emit_snapshot();
    return {};
}

} // namespace velmora::clipboard
