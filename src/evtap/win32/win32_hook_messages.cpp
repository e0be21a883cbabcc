#include "evtap/win32/win32_hook_messages.hpp"

#include "evtap/virtual_keys.hpp"

namespace velmora::evtap::win32 {
namespace {

// The signed high word of a mouse record's data: the wheel turn or the extended button.
std::int16_t high_word(DWORD data) noexcept
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(data >> 16));
}

Button extended_button(DWORD data) noexcept
{
    return Button::unknown(static_cast<std::uint8_t>(static_cast<std::uint16_t>(data >> 16) & 0xFF));
}

} // namespace

std::optional<HookEventKind> translate_mouse_message(WPARAM message, const MSLLHOOKSTRUCT& record) noexcept
{
    if (message > 0xFFFF'FFFFu) return std::nullopt;
    switch (message) {
    case WM_MOUSEMOVE:
        return Move { static_cast<double>(record.pt.x), static_cast<double>(record.pt.y) };
    case WM_LBUTTONDOWN:
        return ButtonDown { Button(ButtonName::Left) };
    case WM_LBUTTONUP:
        return ButtonUp { Button(ButtonName::Left) };
    case WM_RBUTTONDOWN:
        return ButtonDown { Button(ButtonName::Right) };
    case WM_RBUTTONUP:
        return ButtonUp { Button(ButtonName::Right) };
    case WM_MBUTTONDOWN:
        return ButtonDown { Button(ButtonName::Middle) };
    case WM_MBUTTONUP:
        return ButtonUp { Button(ButtonName::Middle) };
    case WM_XBUTTONDOWN:
        return ButtonDown { extended_button(record.mouseData) };
    case WM_XBUTTONUP:
        return ButtonUp { extended_button(record.mouseData) };
    // A turn of less than a notch gives a wheel event of 0: integer division truncates.
    case WM_MOUSEWHEEL:
        return Wheel { 0, high_word(record.mouseData) / WHEEL_DELTA };
    case WM_MOUSEHWHEEL:
        return Wheel { high_word(record.mouseData) / WHEEL_DELTA, 0 };
    default:
        return std::nullopt;
    }
}

std::optional<HookEventKind> translate_keyboard_message(
    WPARAM message, const KBDLLHOOKSTRUCT& record) noexcept
{
    const Key key = virtual_code_to_key(static_cast<std::uint16_t>(record.vkCode & 0xFFFF));
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        return KeyDown { key };
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return KeyUp { key };
    default:
        return std::nullopt;
    }
}

EventOrigin mouse_origin(const MSLLHOOKSTRUCT& record) noexcept
{
    return origin_of_flags((record.flags & LLMHF_INJECTED) != 0);
}

EventOrigin keyboard_origin(const KBDLLHOOKSTRUCT& record) noexcept
{
    return origin_of_flags((record.flags & LLKHF_INJECTED) != 0);
}

} // namespace velmora::evtap::win32
