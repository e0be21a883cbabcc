#pragma once
// The clipboard through X selections on CLIPBOARD.
//
// Reading converts the selection to a property of our own window (INCR for large data);
// change notifications come from XFixes; writing makes a thread of ours the owner of CLIPBOARD,
// which serves TARGETS and each format (INCR for large data) until another client takes the
// selection. Every wait has a bound, so a slow or dead owner or requestor never holds us up
// longer than these timings.

#include "platform/clipboard.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace velmora::platform {

struct X11ClipboardConfig {
    // Empty: the DISPLAY environment variable.
    std::string display_name;
    // An owner must answer each conversion within this time...
    std::chrono::milliseconds reply_timeout { 1000 };
    // ...and deliver each chunk of an INCR transfer within this time...
    std::chrono::milliseconds incr_chunk_timeout { 1000 };
    // ...and one read pass (the format list and every format read after it) ends after this
    // time whatever the owner does: the longest a change can hold up the watcher.
    std::chrono::milliseconds read_pass_limit { 10000 };
    // A requestor that does not take a chunk of our INCR transfer within this time is dropped.
    std::chrono::milliseconds serve_chunk_timeout { 3000 };
    // Taking ownership (one round trip for a timestamp, then the owner change).
    std::chrono::milliseconds ownership_timeout { 2000 };
    // How often a listener looks at its stop flag when it cannot be woken by it.
    std::chrono::milliseconds listener_poll_interval { 100 };
    // Data above this size is sent by INCR, in chunks of this size.
    std::size_t incr_chunk_bytes = 256 * 1024;
};

// Fails when the display cannot be opened or lacks XFixes.
Result<std::unique_ptr<Clipboard>> make_x11_clipboard(X11ClipboardConfig config = {});

} // namespace velmora::platform
