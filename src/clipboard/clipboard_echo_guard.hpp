#pragma once
// The clipboard's echo guard, owned by the core's clipboard port for the port's life: the lock
// an apply holds for its whole write (the watcher only tries it) and the fingerprint of what
// this computer last sent or wrote. The apply lock ranks before the fingerprint's mutex.

#include "clipboard/clipboard_core.hpp"

namespace velmora::clipboard {

struct ClipboardEchoGuard {
    ClipboardApplyLock apply_lock;
    ClipboardFingerprint fingerprint;
};

} // namespace velmora::clipboard
