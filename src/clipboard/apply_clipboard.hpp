#pragma once
// Writing a bundle received from another member into the local clipboard, without the watcher
// sending it back.

#include "clipboard/clipboard_config.hpp"
#include "clipboard/clipboard_core.hpp"
#include "platform/clipboard.hpp"

namespace velmora::clipboard {

// Blocks the calling task while it waits for the clipboard. The caller has checked the sender.
// A failure before or during the write puts the previous fingerprint back, so the same bundle
// can be applied when it comes again.
Result<void> apply_clipboard_bundle(ClipboardCore& core, platform::Clipboard& clipboard,
    const protocol::ClipboardBundle& bundle, const ClipboardConfig& config = {});

} // namespace velmora::clipboard
