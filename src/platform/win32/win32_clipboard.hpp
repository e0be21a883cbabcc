#pragma once
// The Windows clipboard: Unicode text, "HTML Format" (the fragment inside its offset header),
// "Rich Text Format", and a picture as "PNG" or, from programs that offer only a bitmap, as a
// device-independent bitmap encoded to PNG here.
//
// Changes come from a clipboard format listener on a message-only window; writing opens the
// clipboard with no owner window and puts every format in one open, empty, set, close sequence.

#include "platform/clipboard.hpp"

#include <cstdint>

namespace velmora::platform {

struct Win32ClipboardConfig {
    // Another program may hold the clipboard open; each open is tried this often, with a
    // yield of the processor between tries and no timed wait.
    int open_attempts = 11;
    // A bitmap read from the clipboard takes 4 bytes a pixel before it becomes PNG: 32 Mpx is
    // 128 MiB. A larger one is left unread.
    std::uint64_t max_bitmap_pixels = std::uint64_t { 1 } << 25;
};

Result<std::unique_ptr<Clipboard>> make_win32_clipboard(Win32ClipboardConfig config = {});

} // namespace velmora::platform
