#pragma once
// Injection with SendInput, one call per record, and what it holds down. Fast forward and rewind
// have no virtual key: their press is an application command to the foreground window.

#include "evtap/hook_error.hpp"
#include "evtap/hook_event.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <vector>
#include <windows.h>

namespace velmora::evtap::win32 {

// SendInput's signature, so tests can watch the records without moving the desktop's cursor.
using SendInputs = std::function<UINT(UINT count, INPUT* inputs, int size)>;

// WM_APPCOMMAND to the foreground window: wParam the window, the command in lParam's high word
// (APPCOMMAND_MEDIA_FAST_FORWARD is 0x310000). Fails when there is no foreground window or the
// message cannot be sent.
std::expected<void, SimulateError> send_app_command(short command);

class Win32Injector {
public:
    explicit Win32Injector(SendInputs send = {});

    // Any answer of SendInput other than one record taken is a failure; a wheel turn whose
    // first record fails sends no second.
    std::expected<void, SimulateError> inject(const HookEventKind& kind);

    // Windows keeps what SendInput pressed down after the program is gone, and cannot say
    // who pressed a key, so only what this injector itself still holds is let go.
    std::size_t release_held();

private:
    void note(const HookEventKind& kind);

    SendInputs m_send;
    // Keys and buttons pressed and not yet released, in press order.
    std::vector<HookEventKind> m_held;
};

} // namespace velmora::evtap::win32
