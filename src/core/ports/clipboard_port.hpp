#pragma once
// What the core asks of clipboard sharing.

#include "base/error.hpp"
#include "protocol/wire/presence_messages.hpp"

#include <string>

namespace velmora::core {

class ClipboardPort {
public:
    virtual ~ClipboardPort() = default;

    // Starts the clipboard watcher (once per process, when permissions first become complete).
    virtual Result<void> start_watcher() = 0;
    // Writes a bundle a member sent into the local clipboard.
    virtual Result<void> apply_clipboard_bundle(
        protocol::ClipboardBundle bundle, std::string sender_device_id)
        = 0;
};

} // namespace velmora::core
