#include "platform/linux/x11_clipboard_owner.hpp"

#include "base/log.hpp"
#include "platform/linux/x11_event_wait.hpp"
#include "platform/linux/x11_selection_atoms.hpp"
#include "platform/linux/x11_transfer_window.hpp"

#include <X11/Xatom.h>
#include <algorithm>
#include <list>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velmora::platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

struct OfferedTarget {
    Atom target = None;
    std::shared_ptr<const ClipboardBytes> data;
};

// One INCR transfer to one requestor: the next chunk goes out when the requestor deletes the
// property.
struct Transfer {
    Window requestor = None;
    Atom property = None;
    Atom target = None;
    std::shared_ptr<const ClipboardBytes> data;
    std::size_t offset = 0;
    bool finished = false;
    Deadline deadline {};
};

std::shared_ptr<const ClipboardBytes> bytes_of(const std::string& text)
{
    return std::make_shared<const ClipboardBytes>(text.begin(), text.end());
}

class OwnerLoop {
public:
    OwnerLoop(const X11ClipboardConfig& config, XConnection connection, X11ClipboardOwner::Shared& shared)
        : m_config(config)
        , m_connection(std::move(connection))
        , m_window(create_transfer_window(m_connection.display()))
        , m_atoms(SelectionAtoms::intern(m_connection.display()))
        , m_shared(shared)
        , m_published(shared.owned)
    {
        // Stay below the server's request size limit with room for the request header.
        const long max_request_bytes = XMaxRequestSize(m_connection.display()) * 4 - 256;
        m_chunk_bytes
            = std::min<std::size_t>(config.incr_chunk_bytes, static_cast<std::size_t>(max_request_bytes));
        std::lock_guard lock(m_published->mutex);
        m_published->window = m_window.get();
    }
    ~OwnerLoop() { publish(nullptr); }

    void run()
    {
        Display* display = m_connection.display();
        while (!m_shared.stop.stop_requested()) {
            take_requests();
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            drop_stalled_transfers();
            XFlush(display);
            // The flush reads what has arrived into the queue, where the poll would not see it.
            const int wait_milliseconds
                = XQLength(display) > 0 ? 0 : static_cast<int>(m_config.listener_poll_interval.count());
            pollfd descriptors[2]
                = { { ConnectionNumber(display), POLLIN, 0 }, { m_shared.wake_fd, POLLIN, 0 } };
            if (::poll(descriptors, 2, wait_milliseconds) > 0 && (descriptors[1].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(m_shared.wake_fd, &count, sizeof count);
            }
        }
    }

private:
    void take_requests()
    {
        std::deque<X11ClipboardOwner::Request> requests;
        {
            std::lock_guard lock(m_shared.mutex);
            requests.swap(m_shared.requests);
        }
        for (auto& request : requests)
            request.owned.set_value(take_ownership(request.content));
    }

    Result<void> take_ownership(const ClipboardContent& content)
    {
        Display* display = m_connection.display();
        // The owner change needs a real server time; an empty append to our own property
        // brings one back in its PropertyNotify.
        XChangeProperty(display, m_window.get(), m_atoms.timestamp_property, m_atoms.integer, 8,
            PropModeAppend, nullptr, 0);
        auto stamp = next_matching_event(
            display, Clock::now() + m_config.ownership_timeout, [&](const XEvent& event) {
                return event.type == PropertyNotify && event.xproperty.window == m_window.get()
                    && event.xproperty.atom == m_atoms.timestamp_property;
            });
        if (!stamp) return fail("the X server did not answer in time");
        const Time time = stamp->xproperty.time;

        std::vector<OfferedTarget> offer;
        if (content.text) {
            auto data = bytes_of(*content.text);
            offer.push_back({ m_atoms.utf8_string, data });
            offer.push_back({ m_atoms.text_plain_utf8, data });
        }
        if (content.html) offer.push_back({ m_atoms.text_html, bytes_of(*content.html) });
        if (content.rtf) {
            auto data = bytes_of(*content.rtf);
            offer.push_back({ m_atoms.text_rtf, data });
            offer.push_back({ m_atoms.application_rtf, data });
        }
        if (content.png)
            offer.push_back({ m_atoms.image_png, std::make_shared<const ClipboardBytes>(*content.png) });

        // Readers in between convert the selection and get their answer once this is done.
        publish(nullptr);
        XSetSelectionOwner(display, m_atoms.clipboard, m_window.get(), time);
        if (XGetSelectionOwner(display, m_atoms.clipboard) != m_window.get())
            return fail("the X server did not give us the clipboard");
        m_offer = std::move(offer);
        m_owned = true;
        m_owned_since = time;
        publish(std::make_shared<const ClipboardContent>(content));
        return {};
    }

    void publish(std::shared_ptr<const ClipboardContent> content)
    {
        std::lock_guard lock(m_published->mutex);
        m_published->content = std::move(content);
    }

    void handle(const XEvent& event)
    {
        switch (event.type) {
        case SelectionRequest:
            answer(event.xselectionrequest);
            break;
        case SelectionClear:
            if (event.xselectionclear.selection == m_atoms.clipboard
                && event.xselectionclear.time >= m_owned_since) {
                // Transfers already running keep their own share of the data.
                m_owned = false;
                m_offer.clear();
                publish(nullptr);
            }
            break;
        case PropertyNotify:
            if (event.xproperty.state == PropertyDelete)
                continue_transfer(event.xproperty.window, event.xproperty.atom);
            break;
        default:
            break;
        }
    }

    void answer(const XSelectionRequestEvent& request)
    {
        Display* display = m_connection.display();
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = None;
        reply.xselection.time = request.time;
        // Clients older than ICCCM 2.0 name no property; the target then serves as one.
        const Atom property = request.property != None ? request.property : request.target;
        const bool ours = request.selection == m_atoms.clipboard && m_owned
            && (request.time == CurrentTime || request.time >= m_owned_since);
        if (ours && serve(request.requestor, property, request.target)) reply.xselection.property = property;
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        XFlush(display);
    }

    bool serve(Window requestor, Atom property, Atom target)
    {
        Display* display = m_connection.display();
        if (target == m_atoms.targets) {
            std::vector<Atom> targets { m_atoms.targets, m_atoms.timestamp };
            for (const auto& offered : m_offer)
                targets.push_back(offered.target);
            XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
            return true;
        }
        if (target == m_atoms.timestamp) {
            const long time = static_cast<long>(m_owned_since);
            XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&time), 1);
            return true;
        }
        auto offered = std::ranges::find(m_offer, target, &OfferedTarget::target);
        if (offered == m_offer.end()) return false;
        const ClipboardBytes& data = *offered->data;
        if (data.size() <= m_chunk_bytes) {
            XChangeProperty(display, requestor, property, target, 8, PropModeReplace, data.data(),
                static_cast<int>(data.size()));
            return true;
        }
        // Large data goes by INCR: announce the size, then one chunk per property deletion.
        XSelectInput(display, requestor, PropertyChangeMask);
        const long size = static_cast<long>(data.size());
        XChangeProperty(display, requestor, property, m_atoms.incr, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&size), 1);
        std::erase_if(m_transfers,
            [&](const Transfer& old) { return old.requestor == requestor && old.property == property; });
        m_transfers.push_back({ requestor, property, target, offered->data, 0, false,
            Clock::now() + m_config.serve_chunk_timeout });
        return true;
    }

    void continue_transfer(Window requestor, Atom property)
    {
        auto transfer = std::ranges::find_if(m_transfers, [&](const Transfer& candidate) {
            return candidate.requestor == requestor && candidate.property == property;
        });
        if (transfer == m_transfers.end()) return;
        Display* display = m_connection.display();
        if (transfer->finished) {
            end_transfer(transfer);
            return;
        }
        const ClipboardBytes& data = *transfer->data;
        const std::size_t length = std::min(m_chunk_bytes, data.size() - transfer->offset);
        // The last chunk is empty: that tells the requestor the transfer is complete.
        XChangeProperty(display, requestor, property, transfer->target, 8, PropModeReplace,
            data.data() + transfer->offset, static_cast<int>(length));
        transfer->offset += length;
        if (length == 0) transfer->finished = true;
        transfer->deadline = Clock::now() + m_config.serve_chunk_timeout;
        if (transfer->finished) end_transfer(transfer);
    }

    void end_transfer(std::list<Transfer>::iterator transfer)
    {
        const Window requestor = transfer->requestor;
        m_transfers.erase(transfer);
        if (std::ranges::none_of(
                m_transfers, [&](const Transfer& other) { return other.requestor == requestor; }))
            XSelectInput(m_connection.display(), requestor, NoEventMask);
        // A requestor window that is gone by now only leaves a recorded BadWindow.
        (void)m_connection.take_errors();
    }

    void drop_stalled_transfers()
    {
        const auto now = Clock::now();
        for (auto transfer = m_transfers.begin(); transfer != m_transfers.end();) {
            auto next = std::next(transfer);
            if (transfer->deadline <= now) {
                VELMORA_DEBUG(
                    log_targets::clipboard, "clipboard transfer to a requestor stalled and was dropped");
                end_transfer(transfer);
            }
            transfer = next;
        }
    }

    X11ClipboardConfig m_config;
    XConnection m_connection;
    WindowHandle m_window;
    SelectionAtoms m_atoms;
    X11ClipboardOwner::Shared& m_shared;
    std::shared_ptr<OwnedSelection> m_published;
    std::size_t m_chunk_bytes = 0;
    bool m_owned = false;
    Time m_owned_since = CurrentTime;
    std::vector<OfferedTarget> m_offer;
    std::list<Transfer> m_transfers;
};

} // namespace

std::shared_ptr<const ClipboardContent> OwnedSelection::content_owned_by(unsigned long selection_owner)
{
    std::lock_guard lock(mutex);
    if (window == 0 || selection_owner != window) return nullptr;
    return content;
}

Result<std::unique_ptr<X11ClipboardOwner>> X11ClipboardOwner::start(
    const X11ClipboardConfig& config, std::shared_ptr<OwnedSelection> owned)
{
    auto display = open_x_connection(config.display_name);
    if (!display) return fail(std::move(display.error()));
    auto shared = std::make_shared<Shared>();
    shared->owned = std::move(owned);
    shared->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared->wake_fd < 0)
        return fail(Error::from_errno("could not create the clipboard owner's wake-up", errno));
    auto loop = std::make_shared<OwnerLoop>(config, std::move(*display), *shared);
    auto thread = async::ProgramThread::start("clipboard-owner", [loop, shared] { loop->run(); });
    if (!thread) {
        ::close(shared->wake_fd);
        return fail(std::move(thread.error()));
    }
    return std::unique_ptr<X11ClipboardOwner>(new X11ClipboardOwner(config, shared, std::move(*thread)));
}

X11ClipboardOwner::X11ClipboardOwner(
    X11ClipboardConfig config, std::shared_ptr<Shared> shared, async::ProgramThread thread)
    : m_config(std::move(config))
    , m_shared(std::move(shared))
    , m_thread(std::move(thread))
{
}

X11ClipboardOwner::~X11ClipboardOwner()
{
    m_shared->stop.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_shared->wake_fd, &one, sizeof one);
    m_thread.join();
    ::close(m_shared->wake_fd);
}

Result<void> X11ClipboardOwner::own(const ClipboardContent& content)
{
    std::future<Result<void>> owned;
    {
        std::lock_guard lock(m_shared->mutex);
        X11ClipboardOwner::Request request { content, {} };
        owned = request.owned.get_future();
        m_shared->requests.push_back(std::move(request));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_shared->wake_fd, &one, sizeof one);
    // The thread bounds its own wait; the margin covers a pass of its loop.
    if (owned.wait_for(m_config.ownership_timeout + m_config.listener_poll_interval * 2)
        != std::future_status::ready)
        return fail("taking the clipboard timed out");
    return owned.get();
}

} // namespace velmora::platform::x11
