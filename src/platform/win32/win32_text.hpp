#pragma once
// UTF-8 inside the program, UTF-16 at the Win32 call: the conversions in both directions, and
// the system's own text for a Win32 error code.

#include "base/error.hpp"

#include <string>
#include <string_view>
#include <windows.h>

namespace velmora::platform::win32 {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring to_wide(std::string_view text);
// Lone surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

// The system's message for `code` (FormatMessageW, without the trailing line break), with the
// kind the code stands for: a missing file is NotFound, a refused access Refused.
Error win32_error(DWORD code);
// The same message as the cause of `context`, "context: message" in a log.
Error win32_error(std::string_view context, DWORD code);
// win32_error(context, GetLastError()), for the call that just failed.
Error last_win32_error(std::string_view context);

} // namespace velmora::platform::win32
