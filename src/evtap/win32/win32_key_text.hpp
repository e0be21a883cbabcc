#pragma once
// The text a key press produces in the foreground window's keyboard layout.
//
// ToUnicodeEx changes the layout's pending dead key as a side effect, so reading a key's text
// would eat an accent the person is typing. A dead key read here is therefore cleared again at
// once, and fed back after the next key has been read, so the window still sees it pending.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <windows.h>

namespace velmora::evtap::win32 {

// ToUnicodeEx's signature, flags 0, so tests can play a layout with dead keys.
using ToUnicodeCall = std::function<int(
    UINT virtual_code, UINT scan_code, const BYTE* state, LPWSTR buffer, int size, HKL layout)>;

class KeyText {
public:
    // Empty: ToUnicodeEx itself.
    explicit KeyText(ToUnicodeCall to_unicode = {});

    // Blocks only other callers; in practice the keyboard hook's thread alone calls it.
    std::optional<std::string> text_for(std::uint32_t virtual_code, std::uint32_t scan_code);

private:
    ToUnicodeCall m_to_unicode;
    std::mutex m_mutex;
    std::uint32_t m_last_code = 0;
    std::uint32_t m_last_scan = 0;
    std::array<std::uint8_t, 256> m_state {};
    bool m_last_dead = false;
};

// UTF-16 units as UTF-8; none when they are not valid UTF-16.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);

} // namespace velmora::evtap::win32
