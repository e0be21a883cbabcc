#pragma once
// The clipboard's echo guard, kept by the core for its life: the lock an apply holds for its
// whole write (the watcher only tries it) and the fingerprint of what this computer last sent
// or wrote. The apply lock ranks before the fingerprint's mutex.

#include "clipboard/clipboard_core.hpp"
#include "core/app_core_fwd.hpp"
#include "core/subsystem_slots.hpp"

namespace velmora::clipboard {

struct ClipboardEchoGuard final : core::SubsystemState {
    ClipboardApplyLock apply_lock;
    ClipboardFingerprint fingerprint;
};

// The core's guard, made on first use.
ClipboardEchoGuard& clipboard_echo_guard(core::AppCore& core);

} // namespace velmora::clipboard
