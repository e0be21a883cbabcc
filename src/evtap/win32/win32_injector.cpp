#include "evtap/win32/win32_injector.hpp"

#include "base/log.hpp"
#include "evtap/win32/win32_input_records.hpp"

#include <algorithm>

namespace velmora::evtap::win32 {
namespace {

std::optional<HookEventKind> release_of(const HookEventKind& kind)
{
    if (const auto* key = std::get_if<KeyDown>(&kind)) return KeyUp { key->key };
    if (const auto* button = std::get_if<ButtonDown>(&kind)) return ButtonUp { button->button };
    return std::nullopt;
}

std::optional<HookEventKind> press_of(const HookEventKind& kind)
{
    if (const auto* key = std::get_if<KeyUp>(&kind)) return KeyDown { key->key };
    if (const auto* button = std::get_if<ButtonUp>(&kind)) return ButtonDown { button->button };
    return std::nullopt;
}

// The media key of an application command, pressed or released.
std::optional<std::pair<short, bool>> app_command_key(const HookEventKind& kind)
{
    if (const auto* press = std::get_if<KeyDown>(&kind)) {
        if (const auto command = app_command_of(press->key)) return std::pair { *command, true };
    } else if (const auto* release = std::get_if<KeyUp>(&kind)) {
        if (const auto command = app_command_of(release->key)) return std::pair { *command, false };
    }
    return std::nullopt;
}

} // namespace

std::expected<void, SimulateError> send_app_command(short command)
{
    HWND foreground = GetForegroundWindow();
    if (foreground == nullptr) {
        VELMORA_WARN(log_targets::input, "Windows has no foreground window for the media command");
        return std::unexpected(SimulateError {});
    }
    // Returns at once for another thread's window: one that does not answer never holds the
    // injection back.
    const auto lparam
        = static_cast<LPARAM>(static_cast<unsigned>(static_cast<unsigned short>(command)) << 16);
    if (!SendNotifyMessageW(foreground, WM_APPCOMMAND, reinterpret_cast<WPARAM>(foreground), lparam)) {
        VELMORA_WARN(log_targets::input, "the media command could not be sent: error {}", GetLastError());
        return std::unexpected(SimulateError {});
    }
    return {};
}

Win32Injector::Win32Injector(SendInputs send)
    : m_send(std::move(send))
{
    if (!m_send) m_send = [](UINT count, INPUT* inputs, int size) { return SendInput(count, inputs, size); };
}

std::expected<void, SimulateError> Win32Injector::inject(const HookEventKind& kind)
{
    // A command has no press to hold: its release sends nothing.
    if (const auto command = app_command_key(kind))
        return command->second ? send_app_command(command->first) : std::expected<void, SimulateError> {};
    const bool is_move = std::holds_alternative<Move>(kind);
    // Read at each move: the desktop changes when a monitor comes or goes.
    const auto records = input_records(kind, is_move ? system_virtual_desktop() : VirtualDesktop {});
    if (!records) return std::unexpected(records.error());
    for (INPUT input : *records) {
        if (m_send(1, &input, static_cast<int>(sizeof(INPUT))) != 1) return std::unexpected(SimulateError {});
    }
    note(kind);
    return {};
}

void Win32Injector::note(const HookEventKind& kind)
{
    if (release_of(kind)) {
        if (std::find(m_held.begin(), m_held.end(), kind) == m_held.end()) m_held.push_back(kind);
    } else if (const auto press = press_of(kind)) {
        std::erase(m_held, *press);
    }
}

std::size_t Win32Injector::release_held()
{
    std::size_t released = 0;
    while (!m_held.empty()) {
        const HookEventKind press = m_held.back();
        m_held.pop_back();
        if (inject(*release_of(press))) ++released;
    }
    return released;
}

} // namespace velmora::evtap::win32
