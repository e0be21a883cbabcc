#pragma once
// The thread "velmora-clipboard": listens for changes of the local clipboard and turns each new
// content into a bundle for the other members, dropping the echo of our own writes.

#include "base/async/program_thread.hpp"
#include "clipboard/clipboard_core.hpp"
#include "platform/clipboard.hpp"

#include <memory>

namespace velmora::clipboard {

// Starts the watcher thread, which stops when `stop` is set; the only error is that the thread
// cannot be created. The core's port runs the body on a thread of the core instead.
Result<async::ProgramThread> start_clipboard_watcher(std::shared_ptr<ClipboardCore> core,
    std::shared_ptr<platform::Clipboard> clipboard, std::shared_ptr<const async::StopFlag> stop);

// The thread's body. The strong handle is kept only for the start-up notice; the change
// handler gets the weak one, so the watcher does not keep the core alive.
void run_clipboard_watcher(std::shared_ptr<ClipboardCore> core, std::weak_ptr<ClipboardCore> weak_core,
    std::shared_ptr<platform::Clipboard> clipboard, const async::StopFlag& stop);

// One change notification.
void on_clipboard_change(platform::ClipboardReader& reader, const std::weak_ptr<ClipboardCore>& weak_core);

} // namespace velmora::clipboard
