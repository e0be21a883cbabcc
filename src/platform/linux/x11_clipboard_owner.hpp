#pragma once
// Our side of CLIPBOARD when we wrote it: a thread with a connection of its own that owns the
// selection and serves every request for it until another client takes it.

#include "platform/linux/x11_clipboard.hpp"

#include <deque>
#include <future>
#include <memory>
#include <mutex>

namespace velmora::platform::x11 {

// What our owner serves while CLIPBOARD is ours, shared with the readers: a reader that finds
// our window as the owner takes the content from here instead of converting the selection
// through the server to our own thread, so reading back our own write never waits on it.
struct OwnedSelection {
    std::mutex mutex;
    unsigned long window = 0; // the owner's window; 0 until the owner runs
    std::shared_ptr<const ClipboardContent> content; // null while another client owns CLIPBOARD

    // The content when `selection_owner` is our window and we still serve it.
    std::shared_ptr<const ClipboardContent> content_owned_by(unsigned long selection_owner);
};

class X11ClipboardOwner {
public:
    // Opens the connection and starts the thread "velmora-clipboard-owner".
    static Result<std::unique_ptr<X11ClipboardOwner>> start(
        const X11ClipboardConfig& config, std::shared_ptr<OwnedSelection> owned);
    // Stops and joins the thread; the selection is let go with the connection.
    ~X11ClipboardOwner();
    X11ClipboardOwner(const X11ClipboardOwner&) = delete;
    X11ClipboardOwner& operator=(const X11ClipboardOwner&) = delete;

    // Offers `content` as the new clipboard and waits (bounded) until we own the selection.
    Result<void> own(const ClipboardContent& content);

    struct Request {
        ClipboardContent content;
        std::promise<Result<void>> owned;
    };
    struct Shared {
        std::mutex mutex;
        std::deque<Request> requests;
        int wake_fd = -1;
        async::StopFlag stop;
        std::shared_ptr<OwnedSelection> owned;
    };

private:
    X11ClipboardOwner(X11ClipboardConfig config, std::shared_ptr<Shared> shared, async::ProgramThread thread);
    X11ClipboardConfig m_config;
    std::shared_ptr<Shared> m_shared;
    async::ProgramThread m_thread;
};

} // namespace velmora::platform::x11
