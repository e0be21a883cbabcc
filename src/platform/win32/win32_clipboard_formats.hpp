#pragma once
// The registered clipboard formats the shared content uses, by their system names.

#include "base/error.hpp"

#include <windows.h>

namespace velmora::platform::win32 {

struct RegisteredFormats {
    UINT html = 0; // "HTML Format"
    UINT rtf = 0; // "Rich Text Format"
    UINT png = 0; // "PNG"
};

// Registers (or looks up) the three; fails with "register <name>" naming the first refused.
Result<RegisteredFormats> register_clipboard_formats();

} // namespace velmora::platform::win32
