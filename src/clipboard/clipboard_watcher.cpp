#include "clipboard/clipboard_watcher.hpp"

#include "base/log.hpp"
#include "clipboard/clipboard_bundle.hpp"

#include <exception>
#include <fmt/ranges.h>

namespace velmora::clipboard {

namespace {

constexpr std::string_view thread_role = "clipboard";
constexpr std::string_view start_failure_notice = "Clipboard sharing could not start: ";

std::string png_bytes_text(const protocol::ClipboardBundle& bundle)
{
    return bundle.png ? std::to_string(bundle.png->size()) : std::string("none");
}

} // namespace

Result<async::ProgramThread> start_clipboard_watcher(std::shared_ptr<ClipboardCore> core,
    std::shared_ptr<platform::Clipboard> clipboard, std::shared_ptr<const async::StopFlag> stop)
{
    std::weak_ptr<ClipboardCore> weak_core = core;
    return async::ProgramThread::start(thread_role,
        [core = std::move(core), weak_core = std::move(weak_core), clipboard = std::move(clipboard),
            stop = std::move(stop)]() mutable {
            run_clipboard_watcher(std::move(core), std::move(weak_core), std::move(clipboard), *stop);
        });
}

void run_clipboard_watcher(std::shared_ptr<ClipboardCore> core, std::weak_ptr<ClipboardCore> weak_core,
    std::shared_ptr<platform::Clipboard> clipboard, const async::StopFlag& stop)
{
    auto reader = clipboard->open_reader();
    if (!reader) {
        core->set_last_error(std::string(start_failure_notice) + reader.error().chain_text());
        return;
    }
    auto listener = clipboard->open_listener();
    if (!listener) {
        core->set_last_error(std::string(start_failure_notice) + listener.error().chain_text());
        return;
    }
    core.reset();
    VELMORA_DEBUG(log_targets::clipboard, "clipboard watcher started");
    (*listener)->run(
        [&] {
            // One bad notification must not end the watcher for the rest of the process.
            try {
                on_clipboard_change(**reader, weak_core);
            } catch (const std::exception& failure) {
                VELMORA_WARN(
                    log_targets::clipboard, "clipboard change could not be handled: {}", failure.what());
            }
        },
        stop);
}

void on_clipboard_change(platform::ClipboardReader& reader, const std::weak_ptr<ClipboardCore>& weak_core)
{
    VELMORA_DEBUG(log_targets::clipboard, "local clipboard change detected");
    auto core = weak_core.lock();
    if (!core) return;
    const model::AppSettings settings = core->effective_settings();
    if (!settings.clipboardEnabled || settings.sharingPaused) return;
    if (!core->has_group()) return;
    // Read before the apply lock: the identity sits under the state lock, which ranks first.
    const std::string own_id = core->own_device_id();

    // An apply holds the lock while it writes: this change is that write.
    std::unique_lock apply_lock(core->clipboard_apply_lock(), std::try_to_lock);
    if (!apply_lock.owns_lock()) return;

    auto bundle = read_clipboard_bundle(reader, own_id);
    if (!bundle) return;
    std::string fingerprint = fingerprint_clipboard_bundle(*bundle);
    const bool is_new = core->last_clipboard_fingerprint().with([&](std::optional<std::string>& stored) {
        if (stored == fingerprint) return false;
        stored = fingerprint;
        return true;
    });
    if (!is_new) return;
    VELMORA_DEBUG(log_targets::clipboard, "local clipboard bundle queued formats={} png_bytes={}",
        clipboard_bundle_formats(*bundle), png_bytes_text(*bundle));
    apply_lock.unlock();
    core->spawn_clipboard_delivery(std::move(*bundle), std::move(fingerprint));
}

} // namespace velmora::clipboard
