#pragma once
// What one low-level hook call means: the message and record Windows passes, as a hook event.

#include "evtap/hook_event.hpp"

#include <cstdint>
#include <optional>
#include <windows.h>

namespace velmora::evtap::win32 {

// The kind of a mouse message; none for messages the hook does not report (double clicks and
// anything else), so those reach the next hook untouched.
std::optional<HookEventKind> translate_mouse_message(WPARAM message, const MSLLHOOKSTRUCT& record) noexcept;
std::optional<HookEventKind> translate_keyboard_message(
    WPARAM message, const KBDLLHOOKSTRUCT& record) noexcept;

// Windows marks what SendInput made, whoever called it: an unmarked event is a device's, a
// marked one may be this program's or another's, so routing tells them apart by its echo
// windows.
constexpr EventOrigin origin_of_flags(bool injected) noexcept
{
    return injected ? EventOrigin::Unknown : EventOrigin::Physical;
}
EventOrigin mouse_origin(const MSLLHOOKSTRUCT& record) noexcept;
EventOrigin keyboard_origin(const KBDLLHOOKSTRUCT& record) noexcept;

} // namespace velmora::evtap::win32
