#include "evtap/win32/win32_input_records.hpp"

#include "evtap/virtual_keys.hpp"
#include "win32/win32_dpi_scope.hpp"

namespace velmora::evtap::win32 {
namespace {

INPUT key_record(WORD virtual_code, bool down) noexcept
{
    INPUT input {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_code;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return input;
}

INPUT mouse_record(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) noexcept
{
    INPUT input {};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.mouseData = data;
    input.mi.dwFlags = flags;
    return input;
}

INPUT button_record(Button button, bool down) noexcept
{
    switch (button.name()) {
    case ButtonName::Left:
        return mouse_record(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
    case ButtonName::Right:
        return mouse_record(down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP);
    case ButtonName::Middle:
        return mouse_record(down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP);
    case ButtonName::Unknown:
        break;
    }
    return mouse_record(down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP, 0, 0, button.code());
}

InputRecords one(INPUT input) noexcept
{
    InputRecords records;
    records.inputs[0] = input;
    records.count = 1;
    return records;
}

std::expected<InputRecords, SimulateError> key_records(Key key, bool down) noexcept
{
    const auto code = key_to_virtual_code(key);
    if (!code) return std::unexpected(SimulateError {});
    return one(key_record(*code, down));
}

} // namespace

std::optional<short> app_command_of(Key key) noexcept
{
    if (!key.is_unknown()) return std::nullopt;
    if (key.code() == private_key::fast_forward) return APPCOMMAND_MEDIA_FAST_FORWARD;
    if (key.code() == private_key::rewind) return APPCOMMAND_MEDIA_REWIND;
    return std::nullopt;
}

std::expected<InputRecords, SimulateError> input_records(
    const HookEventKind& kind, const VirtualDesktop& desktop) noexcept
{
    if (const auto* press = std::get_if<KeyDown>(&kind)) return key_records(press->key, true);
    if (const auto* release = std::get_if<KeyUp>(&kind)) return key_records(release->key, false);
    if (const auto* press = std::get_if<ButtonDown>(&kind)) return one(button_record(press->button, true));
    if (const auto* release = std::get_if<ButtonUp>(&kind)) return one(button_record(release->button, false));
    if (const auto* move = std::get_if<Move>(&kind)) {
        const auto scaled = scale_absolute_move(*move, desktop);
        if (!scaled) return std::unexpected(scaled.error());
        return one(mouse_record(
            MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE, scaled->x, scaled->y));
    }
    const auto steps = wheel_steps(std::get<Wheel>(kind));
    if (!steps) return std::unexpected(steps.error());
    InputRecords records;
    for (const WheelStep& step : *steps) {
        // The field is a DWORD; a downward turn travels as its two's complement.
        const auto data = static_cast<DWORD>(static_cast<LONG>(step.amount));
        records.inputs[records.count++] = mouse_record(
            step.axis == WheelAxis::Horizontal ? MOUSEEVENTF_HWHEEL : MOUSEEVENTF_WHEEL, 0, 0, data);
    }
    return records;
}

VirtualDesktop system_virtual_desktop() noexcept
{
    const velmora::win32::PhysicalPixelsScope physical;
    return { GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
        GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN) };
}

} // namespace velmora::evtap::win32
