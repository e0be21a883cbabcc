#pragma once
// Puts every present format on the clipboard in one open, empty, set, close sequence. The
// entries are made before the clipboard is opened, so it is held only while they are handed over.

#include "platform/win32/win32_clipboard.hpp"
#include "platform/win32/win32_clipboard_formats.hpp"

namespace velmora::platform::win32 {

// Order: "PNG" and the bitmap, Unicode text, "Rich Text Format", "HTML Format". On an error
// after the clipboard was emptied it may hold part of the content.
Result<void> write_clipboard(
    const Win32ClipboardConfig& config, const RegisteredFormats& formats, const ClipboardContent& content);

} // namespace velmora::platform::win32
