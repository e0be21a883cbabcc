#pragma once
// The hook layer on Windows: low-level keyboard and mouse hooks, each on the thread that runs
// it, whose answer per event decides whether Windows sees it; SendInput to inject.

#include "evtap/hook_backend.hpp"
#include "evtap/win32/win32_injector.hpp"

#include <memory>

namespace velmora::evtap::win32 {

struct Win32HookConfig {
    // Whether key presses carry the text they type. Off by default: nothing reads it, and it
    // costs a thread attach and a layout lookup on every press.
    bool key_text = false;
    // Empty: SendInput itself.
    SendInputs send;
};

// Always available on Windows: the hooks report their own failure when they start.
Result<std::unique_ptr<HookBackend>> make_win32_hook_backend(Win32HookConfig config = {});

} // namespace velmora::evtap::win32
