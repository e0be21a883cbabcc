#include "clipboard/clipboard_delivery.hpp"

#include "base/async/join_set.hpp"
#include "base/async/timeout.hpp"
#include "base/log.hpp"
#include "clipboard/clipboard_bundle.hpp"
#include "clipboard/clipboard_memory.hpp"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

namespace velmora::clipboard {

namespace {

bool delivery_is_current(
    const core::ClipboardView& core, ClipboardFingerprint& last_fingerprint, const std::string& fingerprint)
{
    if (core.effective_settings().sharingPaused) return false;
    return last_fingerprint.copy() == fingerprint;
}

} // namespace

async::Task<ClipboardSendOutcome> clipboard_delivery_attempt(
    std::string member_id, protocol::WireMessage message, std::shared_ptr<core::ClipboardView> core)
{
    auto sent = co_await core->send_to_member(member_id, std::move(message));
    co_return ClipboardSendOutcome { std::move(member_id), std::move(sent) };
}

async::Task<void> deliver_clipboard_bundle(protocol::ClipboardBundle bundle, std::string fingerprint,
    std::shared_ptr<core::ClipboardView> core, std::shared_ptr<ClipboardFingerprint> last_fingerprint,
    ClipboardDeliveryConfig config)
{
    if (core->effective_settings().sharingPaused) co_return;
    std::vector<std::string> pending = core->other_member_ids();
    if (pending.empty()) {
        VELMORA_DEBUG(log_targets::network, "clipboard update has no reachable group recipients");
        co_return;
    }
    const std::size_t recipients = pending.size();
    const protocol::WireMessage message(std::move(bundle));
    const auto executor = co_await boost::asio::this_coro::executor;

    for (std::size_t attempt = 1; attempt <= config.waits.size(); ++attempt) {
        if (const auto wait = config.waits[attempt - 1]; wait > std::chrono::milliseconds::zero()) {
            if (config.wait)
                co_await config.wait(wait);
            else
                co_await async::sleep_for(wait);
        }
        if (!delivery_is_current(*core, *last_fingerprint, fingerprint)) {
            VELMORA_DEBUG(log_targets::network, "cancelled superseded clipboard delivery");
            co_return;
        }
        async::JoinSet<ClipboardSendOutcome> sends(executor);
        for (auto& member : pending)
            sends.spawn(clipboard_delivery_attempt(std::move(member), message, core));
        pending.clear();
        while (auto outcome = co_await sends.next()) {
            if (outcome->failed()) {
                // Without a member id the send cannot be tried again.
                std::string reason = "task ended abnormally";
                try {
                    std::rethrow_exception(outcome->exception());
                } catch (const std::exception& error) {
                    reason = error.what();
                } catch (...) {
                }
                VELMORA_WARN(log_targets::network, "clipboard delivery task failed: {}", reason);
                continue;
            }
            ClipboardSendOutcome& send = outcome->value();
            if (send.result) continue;
            VELMORA_DEBUG(log_targets::network, "clipboard delivery attempt {} to {} failed: {}", attempt,
                send.member_id, send.result.error());
            pending.push_back(std::move(send.member_id));
        }
        if (pending.empty()) {
            VELMORA_DEBUG(log_targets::network, "clipboard bundle delivered attempts={} recipients={}",
                attempt, recipients);
            co_return;
        }
    }
    VELMORA_WARN(
        log_targets::network, "clipboard delivery exhausted retries for {}", fmt::join(pending, ", "));
}

namespace {

async::Task<void> deliver_then_return_memory(protocol::ClipboardBundle bundle, std::string fingerprint,
    std::shared_ptr<core::ClipboardView> core, std::shared_ptr<ClipboardFingerprint> last_fingerprint,
    ClipboardDeliveryConfig config)
{
    const std::size_t bytes = clipboard_bundle_bytes(bundle);
    // The delivery's frame, with the bundle and its encoded messages, is gone once this
    // statement ends.
    co_await deliver_clipboard_bundle(
        std::move(bundle), std::move(fingerprint), std::move(core), std::move(last_fingerprint), config);
    return_clipboard_memory(bytes, config.limits);
}

} // namespace

ClipboardDelivery clipboard_delivery_with_retries(ClipboardDeliveryConfig config)
{
    return [config = std::move(config)](const std::shared_ptr<core::ClipboardView>& core,
               std::shared_ptr<ClipboardFingerprint> last_fingerprint, protocol::ClipboardBundle bundle,
               std::string fingerprint) {
        core->spawn(deliver_then_return_memory(
                        std::move(bundle), std::move(fingerprint), core, std::move(last_fingerprint), config),
            "clipboard delivery");
    };
}

} // namespace velmora::clipboard
