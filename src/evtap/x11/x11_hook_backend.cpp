#include "evtap/x11/x11_hook_backend.hpp"

#include "base/log.hpp"
#include "evtap/x11/x11_injector.hpp"
#include "evtap/x11/x11_keymap.hpp"
#include "evtap/x11/x11_pointer_math.hpp"
#include "evtap/x11/x11_raw_events.hpp"

#include <X11/extensions/XInput2.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace velmora::evtap::x11 {
namespace {

// How often a hook thread looks at its stop flag while no event arrives.
constexpr int stop_check_interval_ms = 20;

std::string_view grab_status_text(int status)
{
    switch (status) {
    case AlreadyGrabbed:
        return "AlreadyGrabbed";
    case GrabInvalidTime:
        return "GrabInvalidTime";
    case GrabNotViewable:
        return "GrabNotViewable";
    case GrabFrozen:
        return "GrabFrozen";
    default:
        return "unknown status";
    }
}

HookError lost_server()
{
    return HookError::io("connection to the X server was lost");
}

// Waits until one of the descriptors can be read or the interval ends.
void wait_readable(std::initializer_list<int> descriptors)
{
    std::array<pollfd, 3> polls {};
    std::size_t count = 0;
    for (int descriptor : descriptors)
        polls[count++] = { descriptor, POLLIN, 0 };
    ::poll(polls.data(), count, stop_check_interval_ms);
}

// The movement of a raw motion event along x and y (0 for an axis it does not carry).
PixelPoint raw_motion(const XIRawEvent& raw)
{
    PixelPoint motion;
    const double* value = raw.valuators.values;
    for (int axis = 0; axis < raw.valuators.mask_len * 8 && axis < 2; ++axis) {
        if (!XIMaskIsSet(raw.valuators.mask, axis)) continue;
        (axis == 0 ? motion.x : motion.y) = static_cast<std::int32_t>(*value++);
    }
    return motion;
}

bool carries_position(const XIRawEvent& raw)
{
    return raw.valuators.mask_len > 0
        && (XIMaskIsSet(raw.valuators.mask, 0) || XIMaskIsSet(raw.valuators.mask, 1));
}

class X11HookBackend final : public HookBackend {
public:
    X11HookBackend(std::string display_name, Injector injector, int wake_descriptor)
        : m_display_name(std::move(display_name))
        , m_injector(std::move(injector))
        , m_wake(wake_descriptor)
    {
    }
    ~X11HookBackend() override { ::close(m_wake); }

    std::expected<void, HookError> run_hook(
        HookKind kind, HookCallback callback, const async::StopFlag& stop) override
    {
        if (kind == HookKind::Keyboard) return run_keyboard(callback, stop);
        return run_mouse(callback, stop);
    }

    std::expected<void, SimulateError> inject_event(const HookEventKind& kind) override
    {
        std::lock_guard lock(m_injector_mutex);
        return m_injector.inject(kind);
    }

    std::size_t release_held_injected_input() override
    {
        std::lock_guard lock(m_injector_mutex);
        return m_injector.release_held();
    }

    SwallowModel swallow_model() const override { return SwallowModel::WhileSwallowing; }

    Result<void> set_swallowing(Swallowing swallowing) override;

    Swallowing swallowing() const override { return m_applied.load(std::memory_order_acquire); }

    std::optional<Move> cursor_position() const override
    {
        std::lock_guard lock(m_cursor_mutex);
        return m_cursor;
    }

    model::Platform platform() const override { return model::Platform::Linux; }

private:
    class MouseSession;

    void set_cursor(PixelPoint position)
    {
        std::lock_guard lock(m_cursor_mutex);
        m_cursor = Move { static_cast<double>(position.x), static_cast<double>(position.y) };
    }

    static void deliver(const HookCallback& callback, HookEventKind kind)
    {
        // The answer is not used: swallowing is the grab's job on X11.
        [[maybe_unused]] const auto answer
            = callback(HookEvent { std::move(kind), std::chrono::system_clock::now(), {} });
    }

    std::expected<void, HookError> run_keyboard(const HookCallback& callback, const async::StopFlag& stop);
    std::expected<void, HookError> run_mouse(const HookCallback& callback, const async::StopFlag& stop);

    std::string m_display_name;
    std::mutex m_injector_mutex;
    Injector m_injector;
    int m_wake;
    std::atomic<Swallowing> m_wanted { Swallowing::Off };
    std::atomic<Swallowing> m_applied { Swallowing::Off };
    std::atomic<std::thread::id> m_mouse_thread {};
    MouseSession* m_mouse = nullptr; // used only on the mouse hook's thread
    mutable std::mutex m_cursor_mutex;
    std::optional<Move> m_cursor;
};

std::expected<void, HookError> X11HookBackend::run_keyboard(
    const HookCallback& callback, const async::StopFlag& stop)
{
    auto observer = open_raw_observer(m_display_name, { XI_RawKeyPress, XI_RawKeyRelease });
    if (!observer) return std::unexpected(observer.error());
    XConnection& connection = observer->connection;
    Display* display = connection.display();
    Keymap keymap = Keymap::read(display);

    while (!stop.stop_requested()) {
        wait_readable({ connection.file_descriptor() });
        while (!connection.lost() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                keymap = Keymap::read(display);
                continue;
            }
            XGenericEventCookie& cookie = event.xcookie;
            if (cookie.type != GenericEvent || cookie.extension != observer->xinput_opcode) continue;
            if (!XGetEventData(display, &cookie)) continue;
            const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
            // A repeat of a held key arrives as another press, as Windows reports it.
            const Key key = keymap.key_for_keycode(static_cast<unsigned>(raw->detail));
            const bool pressed = cookie.evtype == XI_RawKeyPress;
            XFreeEventData(display, &cookie);
            if (pressed)
                deliver(callback, KeyDown { key });
            else
                deliver(callback, KeyUp { key });
        }
        for (const XErrorRecord& error : connection.take_errors())
            VELMORA_WARN(log_targets::input, "x11 keyboard hook: {}", connection.describe(error));
        if (connection.lost()) return std::unexpected(lost_server());
    }
    return {};
}

// The mouse hook's connections: one observing raw events, one holding the grab (a connection
// that grabs gets no raw events of its own).
class X11HookBackend::MouseSession {
public:
    MouseSession(X11HookBackend& backend, RawObserver observer, XConnection grab)
        : m_backend(backend)
        , m_observer(std::move(observer))
        , m_grab(std::move(grab))
    {
        Display* display = m_observer.connection.display();
        XSelectInput(display, m_observer.connection.root(), StructureNotifyMask);
        XWindowAttributes root {};
        XGetWindowAttributes(display, m_observer.connection.root(), &root);
        m_size = { root.width, root.height };
    }

    ~MouseSession() { release(); }

    bool lost() const { return m_observer.connection.lost() || m_grab.lost(); }

    Result<void> apply(Swallowing swallowing)
    {
        if (swallowing == Swallowing::Off) {
            release();
            return {};
        }
        if (m_anchor) return {};
        Display* display = m_grab.display();
        const ::Window root = m_grab.root();
        const int pointer
            = XGrabPointer(display, root, False, PointerMotionMask | ButtonPressMask | ButtonReleaseMask,
                GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (pointer != GrabSuccess)
            return fail_format("the pointer could not be grabbed ({})", grab_status_text(pointer));
        const int keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (keyboard != GrabSuccess) {
            XUngrabPointer(display, CurrentTime);
            XFlush(display);
            return fail_format("the keyboard could not be grabbed ({})", grab_status_text(keyboard));
        }
        const PixelPoint anchor { m_size.x / 2, m_size.y / 2 };
        m_anchor.emplace(anchor, query_pointer(m_grab).value_or(anchor));
        m_backend.set_cursor(anchor);
        m_backend.m_applied.store(Swallowing::On, std::memory_order_release);
        warp_if_wanted();
        return {};
    }

    // Runs one pass: waits briefly, then handles whatever arrived.
    void pump(const HookCallback& callback)
    {
        wait_readable(
            { m_observer.connection.file_descriptor(), m_grab.file_descriptor(), m_backend.m_wake });
        // The wake-up is non-blocking: reading it when nobody wrote just fails.
        std::uint64_t wakes = 0;
        [[maybe_unused]] const auto read = ::read(m_backend.m_wake, &wakes, sizeof wakes);
        Swallowing wanted = m_backend.m_wanted.load(std::memory_order_acquire);
        if (wanted != m_backend.swallowing()) {
            if (auto applied = apply(wanted); !applied) {
                VELMORA_WARN(log_targets::input, "input stays on this computer: {}", applied.error());
                // Tried once; a new request tries again.
                m_backend.m_wanted.compare_exchange_strong(
                    wanted, m_backend.swallowing(), std::memory_order_acq_rel);
            }
        }
        pump_raw(callback);
        pump_grab(callback);
        for (XConnection* connection : { &m_observer.connection, &m_grab }) {
            for (const XErrorRecord& error : connection->take_errors())
                VELMORA_WARN(log_targets::input, "x11 mouse hook: {}", connection->describe(error));
        }
    }

private:
    static std::optional<PixelPoint> query_pointer(XConnection& connection)
    {
        ::Window root = 0, child = 0;
        int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(connection.display(), connection.root(), &root, &child, &root_x, &root_y,
                &window_x, &window_y, &mask))
            return std::nullopt;
        return PixelPoint { root_x, root_y };
    }

    void release()
    {
        if (!m_anchor) return;
        m_anchor.reset();
        if (!m_grab.lost()) {
            XUngrabKeyboard(m_grab.display(), CurrentTime);
            XUngrabPointer(m_grab.display(), CurrentTime);
            XFlush(m_grab.display());
        }
        m_backend.m_applied.store(Swallowing::Off, std::memory_order_release);
    }

    void warp_if_wanted()
    {
        if (!m_anchor || !m_anchor->wants_warp()) return;
        Display* display = m_grab.display();
        m_anchor->warp_sent(NextRequest(display));
        XWarpPointer(display, None, m_grab.root(), 0, 0, 0, 0, m_anchor->anchor().x, m_anchor->anchor().y);
        XFlush(display);
    }

    // Whether moves from this source are device movement that may press past an edge. XTest
    // sends absolute positions through relative valuators and tablets are absolute, so only
    // other relative devices count.
    bool pushes_past_edges(int source)
    {
        const auto known = m_pushing_sources.find(source);
        if (known != m_pushing_sources.end()) return known->second;
        bool relative = false;
        int count = 0;
        XIDeviceInfo* info = XIQueryDevice(m_observer.connection.display(), source, &count);
        if (info != nullptr && count == 1) {
            relative = std::string_view(info->name).find("XTEST") == std::string_view::npos;
            for (int index = 0; index < info->num_classes; ++index) {
                const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(info->classes[index]);
                if (valuator->type == XIValuatorClass && valuator->number == 0
                    && valuator->mode != XIModeRelative)
                    relative = false;
            }
        }
        if (info != nullptr) XIFreeDeviceInfo(info);
        m_pushing_sources.emplace(source, relative);
        return relative;
    }

    void pump_raw(const HookCallback& callback)
    {
        XConnection& connection = m_observer.connection;
        Display* display = connection.display();
        while (!connection.lost() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == connection.root()) {
                m_size = { event.xconfigure.width, event.xconfigure.height };
                continue;
            }
            XGenericEventCookie& cookie = event.xcookie;
            if (cookie.type != GenericEvent || cookie.extension != m_observer.xinput_opcode) continue;
            if (!XGetEventData(display, &cookie)) continue;
            const XIRawEvent raw = *static_cast<const XIRawEvent*>(cookie.data);
            std::optional<HookEventKind> kind;
            if (cookie.evtype == XI_RawMotion) {
                // While swallowing, moves come from the grab, measured against the anchor.
                if (!m_anchor && carries_position(raw)) kind = local_move(raw);
            } else {
                kind = raw_button_event(raw.detail, cookie.evtype == XI_RawButtonPress);
            }
            XFreeEventData(display, &cookie);
            if (kind) deliver(callback, std::move(*kind));
        }
    }

    std::optional<HookEventKind> local_move(const XIRawEvent& raw)
    {
        const auto server = query_pointer(m_observer.connection);
        if (!server) return std::nullopt;
        PixelPoint position = *server;
        if (m_last_position && pushes_past_edges(raw.sourceid))
            position = pushed_position(*m_last_position, *server, raw_motion(raw), m_size);
        m_last_position = *server;
        m_backend.set_cursor(*server);
        return Move { static_cast<double>(position.x), static_cast<double>(position.y) };
    }

    void pump_grab(const HookCallback& callback)
    {
        Display* display = m_grab.display();
        while (!m_grab.lost() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MotionNotify || !m_anchor) continue;
            const auto movement
                = m_anchor->on_motion({ event.xmotion.x_root, event.xmotion.y_root }, event.xmotion.serial);
            if (movement && (movement->x != 0 || movement->y != 0)) {
                const PixelPoint anchor = m_anchor->anchor();
                deliver(callback,
                    Move { static_cast<double>(anchor.x + movement->x),
                        static_cast<double>(anchor.y + movement->y) });
            }
            warp_if_wanted();
        }
    }

    X11HookBackend& m_backend;
    RawObserver m_observer;
    XConnection m_grab;
    PixelPoint m_size;
    std::optional<AnchorTracker> m_anchor;
    std::optional<PixelPoint> m_last_position;
    std::map<int, bool> m_pushing_sources;
};

Result<void> X11HookBackend::set_swallowing(Swallowing swallowing)
{
    if (m_mouse_thread.load() == std::this_thread::get_id()) {
        auto applied = m_mouse->apply(swallowing);
        // A refused grab is the caller's to handle; the mouse thread must not retry it.
        m_wanted.store(m_applied.load(std::memory_order_acquire), std::memory_order_release);
        return applied;
    }
    m_wanted.store(swallowing, std::memory_order_release);
    if (m_mouse_thread.load() == std::thread::id {}) return fail("the mouse hook is not running");
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    return {};
}

std::expected<void, HookError> X11HookBackend::run_mouse(
    const HookCallback& callback, const async::StopFlag& stop)
{
    auto observer
        = open_raw_observer(m_display_name, { XI_RawMotion, XI_RawButtonPress, XI_RawButtonRelease });
    if (!observer) return std::unexpected(observer.error());
    auto grab = XConnection::open(m_display_name);
    if (!grab) return std::unexpected(HookError { HookErrorKind::MissingDisplayError });
    if (m_mouse_thread.load() != std::thread::id {}) return std::unexpected(HookError::mouse_hook(EBUSY));

    MouseSession session(*this, std::move(*observer), std::move(*grab));
    m_mouse = &session;
    m_mouse_thread.store(std::this_thread::get_id());
    std::expected<void, HookError> result;
    while (!stop.stop_requested()) {
        session.pump(callback);
        if (session.lost()) {
            result = std::unexpected(lost_server());
            break;
        }
    }
    m_mouse_thread.store(std::thread::id {});
    m_mouse = nullptr;
    return result;
}

} // namespace

Result<std::unique_ptr<HookBackend>> make_x11_hook_backend(std::string_view display_name)
{
    Injector injector { std::string(display_name) };
    if (!injector.connect()) return fail_format("no X server with XTest answers at \"{}\"", display_name);
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) return fail(Error::from_errno("the mouse hook's wake-up could not be made", errno));
    return std::make_unique<X11HookBackend>(std::string(display_name), std::move(injector), wake);
}

} // namespace velmora::evtap::x11
