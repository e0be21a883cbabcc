#pragma once
// Sending a new local clipboard to every other member, retrying the members that failed on a
// fixed schedule. A newer clipboard (local or received) or a pause makes an unfinished delivery
// give up before its next attempt; sends already running in an attempt finish first. Silent
// for the user: the outcome shows only in the log.

#include "base/async/task.hpp"
#include "base/error.hpp"
#include "clipboard/clipboard_config.hpp"
#include "clipboard/core_clipboard_port.hpp"
#include "protocol/wire/wire_message.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::clipboard {

struct ClipboardDeliveryConfig {
    // One wait before each attempt, counted from the end of the attempt before; a zero wait is
    // skipped. Ten attempts, 23.4 s of waiting in all.
    std::vector<std::chrono::milliseconds> waits { std::chrono::milliseconds(0),
        std::chrono::milliseconds(200), std::chrono::milliseconds(400), std::chrono::milliseconds(800),
        std::chrono::milliseconds(1200), std::chrono::milliseconds(1800), std::chrono::milliseconds(2500),
        std::chrono::milliseconds(3500), std::chrono::milliseconds(5000), std::chrono::milliseconds(8000) };
    // How a wait is spent; empty: a sleep on the program's timers. Tests record the waits.
    std::function<async::Task<void>(std::chrono::milliseconds)> wait;
    // Among them, from what size a delivery's memory goes back to the system.
    ClipboardConfig limits;
};

struct ClipboardSendOutcome {
    std::string member_id;
    Result<void> result;
};

// One member's send of one attempt, through the core's network port.
async::Task<ClipboardSendOutcome> clipboard_delivery_attempt(
    std::string member_id, protocol::WireMessage message, std::shared_ptr<core::ClipboardView> core);

// `last_fingerprint` is the echo guard's: once it no longer holds `fingerprint`, a newer
// clipboard has superseded the bundle.
async::Task<void> deliver_clipboard_bundle(protocol::ClipboardBundle bundle, std::string fingerprint,
    std::shared_ptr<core::ClipboardView> core, std::shared_ptr<ClipboardFingerprint> last_fingerprint,
    ClipboardDeliveryConfig config = {});

// The watcher's seam: each bundle gets a delivery of its own as a core task.
ClipboardDelivery clipboard_delivery_with_retries(ClipboardDeliveryConfig config = {});

} // namespace velmora::clipboard
