#include "evtap/x11/x11_hook_backend.hpp"

#include "base/log.hpp"
#include "base/stage_trace.hpp"
#include "evtap/x11/x11_event_wake.hpp"
#include "evtap/x11/x11_injection_record.hpp"
#include "evtap/x11/x11_injector.hpp"
#include "evtap/x11/x11_input_sources.hpp"
#include "evtap/x11/x11_key_reader.hpp"
#include "evtap/x11/x11_key_repeats.hpp"
#include "evtap/x11/x11_pointer_math.hpp"
#include "evtap/x11/x11_raw_events.hpp"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::evtap::x11 {
namespace {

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

// A swallowing request as one word, so that a newer one replaces an older one atomically.
constexpr std::uint64_t pack_request(Swallowing swallowing, std::uint64_t crossing)
{
    return (crossing << 1) | (swallowing == Swallowing::On ? 1u : 0u);
}
constexpr Swallowing requested_state(std::uint64_t request)
{
    return (request & 1u) != 0 ? Swallowing::On : Swallowing::Off;
}
constexpr std::uint64_t requested_crossing(std::uint64_t request)
{
    return request >> 1;
}

// One raw event as read, before it is known what its values mean.
struct RawItem {
    int type = 0;
    int source = 0;
    int detail = 0;
    // The x and y valuators and which of them the event carries (bit 0 x, bit 1 y).
    double x = 0.0;
    double y = 0.0;
    unsigned axes = 0;
    unsigned long serial = 0;
};

std::optional<RawItem> read_raw(Display* display, XEvent& event, int xinput_opcode)
{
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != xinput_opcode) return std::nullopt;
    if (!XGetEventData(display, &cookie)) return std::nullopt;
    const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
    RawItem item { cookie.evtype, raw->sourceid, raw->detail, 0.0, 0.0, 0, cookie.serial };
    const double* value = raw->valuators.values;
    for (int axis = 0; axis < raw->valuators.mask_len * 8; ++axis) {
        if (!XIMaskIsSet(raw->valuators.mask, axis)) continue;
        if (axis < 2) {
            (axis == 0 ? item.x : item.y) = *value;
            item.axes |= 1u << axis;
        }
        ++value;
    }
    XFreeEventData(display, &cookie);
    return item;
}

std::string_view source_text(SourceKind kind)
{
    switch (kind) {
    case SourceKind::XTest:
        return "XTest";
    case SourceKind::Movement:
        return "a device that moves";
    case SourceKind::Positions:
        return "a device of positions";
    }
    return "a device";
}

std::int32_t whole(double value)
{
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::lround(value), -(1L << 30), 1L << 30));
}

class X11HookBackend final : public HookBackend {
public:
    X11HookBackend(std::string display_name, std::shared_ptr<InjectionRecord> record, Injector injector,
        std::shared_ptr<EventWake> requests)
        : m_display_name(std::move(display_name))
        , m_record(std::move(record))
        , m_injector(std::move(injector))
        , m_requests(std::move(requests))
    {
    }

    std::expected<void, HookError> run_hook(
        HookKind kind, HookCallback callback, const async::StopFlag& stop) override
    {
        auto stop_wake = EventWake::make();
        if (!stop_wake) return std::unexpected(HookError::io("no descriptor to wake the hook with"));
        const auto registration = stop.on_stop([stop_wake] { stop_wake->wake(); });
        if (kind == HookKind::Keyboard) return run_keyboard(callback, stop, *stop_wake);
        return run_mouse(callback, stop, *stop_wake);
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

    using HookBackend::set_swallowing;
    Result<void> set_swallowing(Swallowing swallowing, std::uint64_t crossing) override;

    Swallowing swallowing() const override { return m_applied.load(std::memory_order_acquire); }

    std::optional<Move> cursor_position() const override
    {
        std::lock_guard lock(m_cursor_mutex);
        return m_cursor;
    }

    model::Platform platform() const override { return model::Platform::Linux; }

private:
    class MouseSession;

    void set_cursor(model::PixelPoint position)
    {
        std::lock_guard lock(m_cursor_mutex);
        m_cursor = Move { static_cast<double>(position.x), static_cast<double>(position.y) };
    }

    static void deliver(const HookCallback& callback, HookEventKind kind, EventOrigin origin)
    {
        // The answer is not used: swallowing is the grab's job on X11.
        [[maybe_unused]] const auto answer
            = callback(HookEvent { std::move(kind), std::chrono::system_clock::now(), {}, origin });
    }

    // XTest input of this program is its own; everything else is the person's. `whole` is
    // false for an XTest event that cannot be one of ours (a motion of one axis).
    EventOrigin origin_of(const InputSource& source, int device, const InjectedEvent& seen, bool whole = true)
    {
        // Behind the stage trace's switch each judgement is logged: what the hook saw, what the
        // record held before it looked, and why.
        const bool traced = stage_trace::recorder() != nullptr;
        const std::string held = traced ? m_record->describe(seen.kind) : std::string();
        EventOrigin origin = EventOrigin::Physical;
        std::string_view why = "not XTest: a hand's";
        if (source.kind == SourceKind::XTest) {
            if (whole && m_record->take(seen)) {
                origin = EventOrigin::OwnInjection;
                why = "XTest and equal to a recorded injection: this program's own";
            } else {
                why = "XTest but equal to no recorded injection: another client's, a hand's";
            }
        }
        if (traced)
            VELMORA_INFO(log_targets::input, "x11 hook judged {} from device {} ({}): {}; the record held {}",
                injected_event_text(seen), device, source_text(source.kind), why, held);
        return origin;
    }

    std::expected<void, HookError> run_keyboard(
        const HookCallback& callback, const async::StopFlag& stop, EventWake& stop_wake);
    std::expected<void, HookError> run_mouse(
        const HookCallback& callback, const async::StopFlag& stop, EventWake& stop_wake);

    std::string m_display_name;
    std::shared_ptr<InjectionRecord> m_record;
    std::mutex m_injector_mutex;
    Injector m_injector;
    // Wakes the mouse hook for a swallowing request from another thread.
    std::shared_ptr<EventWake> m_requests;
    std::atomic<std::uint64_t> m_requested { pack_request(Swallowing::Off, 0) };
    std::atomic<Swallowing> m_applied { Swallowing::Off };
    // The crossing of the state in force; used on the mouse hook's thread only.
    std::uint64_t m_applied_crossing = 0;
    std::atomic<std::thread::id> m_mouse_thread {};
    MouseSession* m_mouse = nullptr; // used only on the mouse hook's thread
    mutable std::mutex m_cursor_mutex;
    std::optional<Move> m_cursor;
};

std::expected<void, HookError> X11HookBackend::run_keyboard(
    const HookCallback& callback, const async::StopFlag& stop, EventWake& stop_wake)
{
    auto observer = open_raw_observer(m_display_name, { XI_RawKeyPress, XI_RawKeyRelease });
    if (!observer) return std::unexpected(observer.error());
    XConnection& connection = observer->connection;
    Display* display = connection.display();
    KeyReader keys(display);
    HeldKeyRepeats repeats;
    repeats.set(RepeatSettings::read(display));
    // Read again when a hand's press needs them: this program's own injections change them too.
    bool repeat_settings_stale = false;
    InputSources sources(display);

    // Once a pass has read the connection dry (its last XPending found nothing and no request
    // followed), what is queued is known without another read per key, and anything newer
    // makes the descriptor readable. The set-up's round trips may have queued events unseen.
    bool read_dry = false;
    while (!stop.stop_requested()) {
        const int queued = read_dry ? XEventsQueued(display, QueuedAlready) : XPending(display);
        if (queued == 0) {
            std::optional<std::chrono::milliseconds> until_repeat;
            if (const auto due = repeats.next_due())
                until_repeat
                    = std::chrono::ceil<std::chrono::milliseconds>(*due - HeldKeyRepeats::Clock::now());
            wait_readable({ connection.file_descriptor(), stop_wake.descriptor() }, until_repeat);
        }
        bool other_xtest_client = false;
        while (!connection.lost() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (const auto notice = keys.follow(event)) {
                repeat_settings_stale |= notice->controls;
                continue;
            }
            const auto raw = read_raw(display, event, observer->xinput_opcode);
            if (!raw) continue;
            const bool pressed = raw->type == XI_RawKeyPress;
            const unsigned keycode = static_cast<unsigned>(raw->detail);
            const Key key = keys.key(keycode, pressed);
            const InputSource& source = sources.of(raw->source);
            const EventOrigin origin = origin_of(
                source, raw->source, InjectedEvent::key(static_cast<std::uint32_t>(raw->detail), pressed));
            other_xtest_client |= source.kind == SourceKind::XTest && origin == EventOrigin::Physical;
            if (origin == EventOrigin::Physical) {
                if (pressed && std::exchange(repeat_settings_stale, false))
                    repeats.set(RepeatSettings::read(display));
                if (pressed)
                    repeats.pressed(keycode, key, HeldKeyRepeats::Clock::now());
                else
                    repeats.released(keycode);
            }
            if (pressed)
                deliver(callback, KeyDown { key }, origin);
            else
                deliver(callback, KeyUp { key }, origin);
        }
        // The server repeats a held key without a raw event; while input is on another
        // computer the repeat is reported as a press, as Windows reports a held key.
        if (const auto repeat = repeats.take_due(HeldKeyRepeats::Clock::now());
            repeat && swallowing() == Swallowing::On)
            deliver(callback, KeyDown { *repeat }, EventOrigin::Physical);
        read_dry = true;
        // The injector follows the XTest keyboard through its own connection but reads it only
        // as it injects: another client's keys are read from there now, after they were handed
        // on, so that a computer that injects nothing for a long time does not pile them up.
        if (other_xtest_client) {
            std::lock_guard lock(m_injector_mutex);
            m_injector.take_events();
        }
        for (const XErrorRecord& error : connection.take_errors())
            VELMORA_WARN(log_targets::input, "x11 keyboard hook: {}", connection.describe(error));
        if (connection.lost()) return std::unexpected(lost_server());
    }
    return {};
}

// The mouse hook's connections: one observing raw events, one holding the grab (a connection
// that grabs gets no raw events of its own).
//
// Raw motions carry device movement or, for XTest and tablets, positions; the pointer's own
// position is never read per event, because by the time a queued event is handled the server
// has moved on. Each motion is placed from the position before it, and the server is asked
// once per batch, after it, to settle what XTest values meant and to correct drift.
class X11HookBackend::MouseSession {
public:
    MouseSession(X11HookBackend& backend, RawObserver observer, XConnection grab, EventWake& stop_wake)
        : m_backend(backend)
        , m_observer(std::move(observer))
        , m_grab(std::move(grab))
        , m_stop_wake(stop_wake)
        , m_sources(m_observer.connection.display())
    {
        Display* display = m_observer.connection.display();
        XSelectInput(display, m_observer.connection.root(), StructureNotifyMask);
        XWindowAttributes root {};
        XGetWindowAttributes(display, m_observer.connection.root(), &root);
        m_size = { root.width, root.height };
        m_position
            = query_pointer(m_observer.connection).value_or(model::PixelPoint { m_size.x / 2, m_size.y / 2 });
        m_keyboard = master_keyboard(m_grab.display());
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
        // What the grabbing connection reports from here on is this hold's.
        const unsigned long held_from = NextRequest(m_grab.display());
        int pointer = grab_pointer();
        // A button held over a window gives that window's client the pointer until it is let
        // go: let go of it here (the routing presses it again on the computer input goes to).
        if (pointer == AlreadyGrabbed && release_held_buttons()) pointer = grab_pointer();
        if (pointer != GrabSuccess)
            return fail_format("the pointer could not be grabbed ({})", grab_status_text(pointer));
        Display* display = m_grab.display();
        if (const int keyboard = grab_keyboard(); keyboard != GrabSuccess) {
            XUngrabPointer(display, CurrentTime);
            XFlush(display);
            return fail_format("the keyboard could not be grabbed ({})", grab_status_text(keyboard));
        }
        const model::PixelPoint anchor { m_size.x / 2, m_size.y / 2 };
        m_anchor.emplace(anchor, query_pointer(m_grab).value_or(anchor), held_from);
        m_backend.set_cursor(anchor);
        m_backend.m_applied.store(Swallowing::On, std::memory_order_release);
        warp_if_wanted();
        return {};
    }

    // Runs one pass: blocks until something arrives, then handles it.
    void pump(const HookCallback& callback)
    {
        Display* observer = m_observer.connection.display();
        Display* grab = m_grab.display();
        if (m_stash.empty() && XPending(observer) == 0 && XPending(grab) == 0)
            wait_readable({ m_observer.connection.file_descriptor(), m_grab.file_descriptor(),
                m_backend.m_requests->descriptor(), m_stop_wake.descriptor() });
        m_backend.m_requests->drain();
        apply_request();
        pump_raw(callback);
        pump_grab(callback);
        for (XConnection* connection : { &m_observer.connection, &m_grab }) {
            for (const XErrorRecord& error : connection->take_errors())
                VELMORA_WARN(log_targets::input, "x11 mouse hook: {}", connection->describe(error));
        }
    }

private:
    static std::optional<model::PixelPoint> query_pointer(
        XConnection& connection, unsigned* buttons = nullptr)
    {
        ::Window root = 0, child = 0;
        int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(connection.display(), connection.root(), &root, &child, &root_x, &root_y,
                &window_x, &window_y, &mask))
            return std::nullopt;
        if (buttons) *buttons = mask;
        return model::PixelPoint { root_x, root_y };
    }

    static int master_keyboard(Display* display)
    {
        int count = 0;
        int found = XIAllMasterDevices;
        XIDeviceInfo* info = XIQueryDevice(display, XIAllMasterDevices, &count);
        for (int index = 0; index < count; ++index) {
            if (info[index].use == XIMasterKeyboard) {
                found = info[index].deviceid;
                break;
            }
        }
        if (info != nullptr) XIFreeDeviceInfo(info);
        return found;
    }

    // A request of another thread that is newer than the state in force.
    void apply_request()
    {
        std::uint64_t request = m_backend.m_requested.load(std::memory_order_acquire);
        const Swallowing wanted = requested_state(request);
        if (wanted == m_backend.swallowing() || requested_crossing(request) < m_backend.m_applied_crossing)
            return;
        if (auto applied = apply(wanted); !applied) {
            VELMORA_WARN(log_targets::input, "input stays on this computer: {}", applied.error());
            // Tried once; a new request tries again.
            m_backend.m_requested.compare_exchange_strong(request,
                pack_request(m_backend.swallowing(), requested_crossing(request)), std::memory_order_acq_rel);
            return;
        }
        m_backend.m_applied_crossing = requested_crossing(request);
    }

    int grab_pointer()
    {
        // Only motion is read from the grab; buttons come from the raw events.
        return XGrabPointer(m_grab.display(), m_grab.root(), False,
            PointerMotionMask | ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None, None,
            CurrentTime);
    }

    // The keyboard is held with an empty event mask: its keys reach nobody, this connection
    // included, so nothing here reads and drops each key (the keyboard hook sees them raw).
    int grab_keyboard()
    {
        std::array<unsigned char, 4> nothing {};
        XIEventMask mask { m_keyboard, static_cast<int>(nothing.size()), nothing.data() };
        return XIGrabDevice(m_grab.display(), m_keyboard, m_grab.root(), CurrentTime, None, XIGrabModeAsync,
            XIGrabModeAsync, False, &mask);
    }

    // Lets go of the buttons the server holds down, through XTest; false when none is.
    bool release_held_buttons()
    {
        unsigned mask = 0;
        if (!query_pointer(m_grab, &mask)) return false;
        bool released = false;
        for (unsigned button = 1; button <= 5; ++button) {
            if ((mask & (Button1Mask << (button - 1))) == 0) continue;
            m_backend.m_record->note(InjectedEvent::button(button, false));
            XTestFakeButtonEvent(m_grab.display(), button, False, CurrentTime);
            released = true;
        }
        if (released) XSync(m_grab.display(), False);
        return released;
    }

    void release()
    {
        if (!m_anchor) return;
        m_anchor.reset();
        if (!m_grab.lost()) {
            XIUngrabDevice(m_grab.display(), m_keyboard, CurrentTime);
            XUngrabPointer(m_grab.display(), CurrentTime);
            // Handled before the question below, so that its answer comes after the hold.
            XSync(m_grab.display(), False);
        }
        // The pointer stood at the anchor while held: local moves start from where it is now.
        // Raw motions the server sent before this answer were made while held (the grab read
        // them) or are in the answer: none of them is a local move.
        if (!m_observer.connection.lost()) {
            m_local_from = NextRequest(m_observer.connection.display());
            m_position = query_pointer(m_observer.connection).value_or(m_position);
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

    // Reads what is queued (from the socket too when `from_socket`), keeping raw events in order.
    void read_queued(std::vector<RawItem>& items, bool from_socket)
    {
        XConnection& connection = m_observer.connection;
        Display* display = connection.display();
        while (!connection.lost()
            && XEventsQueued(display, from_socket ? QueuedAfterReading : QueuedAlready) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == connection.root()) {
                m_size = { event.xconfigure.width, event.xconfigure.height };
                continue;
            }
            if (auto item = read_raw(display, event, m_observer.xinput_opcode)) items.push_back(*item);
        }
    }

    struct Classified {
        RawMotion motion;
        EventOrigin origin = EventOrigin::Physical;
    };

    Classified classify_motion(const RawItem& item)
    {
        const InputSource& source = m_sources.of(item.source);
        const model::PixelPoint value { whole(item.x), whole(item.y) };
        // A move of this program's is always a position on the desktop (both axes).
        const EventOrigin origin
            = m_backend.origin_of(source, item.source, InjectedEvent::motion(value), item.axes == 3);
        switch (source.kind) {
        case SourceKind::XTest:
            if (origin == EventOrigin::OwnInjection)
                return { { MotionMeaning::Position, value }, EventOrigin::OwnInjection };
            return { { MotionMeaning::Unsure, value }, EventOrigin::Physical };
        case SourceKind::Positions: {
            const auto scale = [](double v, double min, double max, std::int32_t extent, std::int32_t keep) {
                if (max <= min) return keep;
                return whole((v - min) * std::max(extent - 1, 0) / (max - min));
            };
            const model::PixelPoint at {
                (item.axes & 1u) ? scale(item.x, source.min_x, source.max_x, m_size.x, 0) : -1,
                (item.axes & 2u) ? scale(item.y, source.min_y, source.max_y, m_size.y, 0) : -1
            };
            return { { MotionMeaning::Position, at }, EventOrigin::Physical };
        }
        case SourceKind::Movement:
            break;
        }
        return { { MotionMeaning::Movement, value }, EventOrigin::Physical };
    }

    // A move of this program's that came while the grab holds the pointer is not routed, but
    // it is taken from the record, so that no later move of another client is mistaken for it.
    void forget_own_motion(const RawItem& item)
    {
        if (m_sources.of(item.source).kind != SourceKind::XTest) return;
        (void)m_backend.m_record->take(InjectedEvent::motion({ whole(item.x), whole(item.y) }));
    }

    void pump_raw(const HookCallback& callback)
    {
        std::vector<RawItem> items = std::exchange(m_stash, {});
        read_queued(items, true);
        if (items.empty()) return;

        // Moves are the grab's while swallowing, measured against the anchor, and so are those
        // read after the hold ended that the server sent before it did.
        const auto is_motion = [&](const RawItem& item) {
            return item.type == XI_RawMotion && item.axes != 0 && !m_anchor && item.serial >= m_local_from;
        };
        std::vector<Classified> motions;
        const auto classify_all = [&](std::size_t from) {
            for (std::size_t index = from; index < items.size(); ++index) {
                const RawItem& item = items[index];
                if (is_motion(item))
                    motions.push_back(classify_motion(item));
                else if (item.type == XI_RawMotion && item.axes == 3)
                    forget_own_motion(item);
            }
        };
        classify_all(0);
        const bool needs_server = std::any_of(motions.begin(), motions.end(),
            [](const Classified& c) { return c.motion.meaning != MotionMeaning::Position; });
        std::optional<model::PixelPoint> server_end;
        if (needs_server) {
            // Events the server sent before it answered came before that position; those sent
            // after it belong to the next batch.
            const unsigned long asked = NextRequest(m_observer.connection.display());
            server_end = query_pointer(m_observer.connection);
            std::vector<RawItem> more;
            read_queued(more, true);
            const std::size_t before = items.size();
            for (RawItem& item : more)
                (item.serial < asked ? items : m_stash).push_back(item);
            classify_all(before);
        }
        std::vector<RawMotion> raw_motions;
        raw_motions.reserve(motions.size());
        for (const Classified& classified : motions)
            raw_motions.push_back(classified.motion);
        fill_missing_axes(raw_motions);
        const MotionTrail trail = follow_motions(m_position, raw_motions, server_end, m_size);
        m_position = trail.end;

        std::vector<bool> motion_items;
        motion_items.reserve(items.size());
        for (const RawItem& item : items)
            motion_items.push_back(is_motion(item));
        std::size_t motion_index = 0;
        for (std::size_t item_index = 0; item_index < items.size(); ++item_index) {
            const RawItem& item = items[item_index];
            if (motion_items[item_index]) {
                const std::size_t index = motion_index++;
                const auto& reported = trail.reported[index];
                // A crossing earlier in the batch started the grab: from there on moves are the
                // grab's to report.
                if (!reported || m_anchor) continue;
                m_backend.set_cursor({ std::clamp(reported->x, 0, std::max(m_size.x - 1, 0)),
                    std::clamp(reported->y, 0, std::max(m_size.y - 1, 0)) });
                deliver(callback, Move { static_cast<double>(reported->x), static_cast<double>(reported->y) },
                    motions[index].origin);
                continue;
            }
            if (item.type != XI_RawButtonPress && item.type != XI_RawButtonRelease) continue;
            const bool pressed = item.type == XI_RawButtonPress;
            auto kind = raw_button_event(item.detail, pressed);
            const EventOrigin origin = m_backend.origin_of(m_sources.of(item.source), item.source,
                InjectedEvent::button(static_cast<std::uint32_t>(item.detail), pressed));
            if (kind) deliver(callback, std::move(*kind), origin);
        }
    }

    // An absolute motion that carries one axis keeps the other where the motion before left it.
    void fill_missing_axes(std::vector<RawMotion>& motions) const
    {
        model::PixelPoint at = m_position;
        for (RawMotion& motion : motions) {
            if (motion.meaning == MotionMeaning::Position) {
                if (motion.value.x < 0) motion.value.x = at.x;
                if (motion.value.y < 0) motion.value.y = at.y;
                at = motion.value;
            }
        }
    }

    void pump_grab(const HookCallback& callback)
    {
        Display* display = m_grab.display();
        while (!m_grab.lost() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MotionNotify || !m_anchor) continue;
            if (m_anchor->before_hold(event.xmotion.serial)) {
                VELMORA_DEBUG(log_targets::input, "x11 mouse hook: a motion of an earlier hold was left out");
                continue;
            }
            const auto movement
                = m_anchor->on_motion({ event.xmotion.x_root, event.xmotion.y_root }, event.xmotion.serial);
            if (movement && (movement->x != 0 || movement->y != 0)) {
                const model::PixelPoint anchor = m_anchor->anchor();
                // Only the person moves a held pointer: routing does not inject moves while
                // input is away, and the anchor's own warps are left out above. No echo window
                // may judge these, however soon after an injection they come.
                deliver(callback,
                    Move { static_cast<double>(anchor.x + movement->x),
                        static_cast<double>(anchor.y + movement->y) },
                    EventOrigin::Physical);
            }
            warp_if_wanted();
        }
    }

    X11HookBackend& m_backend;
    RawObserver m_observer;
    XConnection m_grab;
    EventWake& m_stop_wake;
    InputSources m_sources;
    model::PixelPoint m_size;
    // Where the pointer stood after the last raw motion handled.
    model::PixelPoint m_position;
    // Raw motions with an earlier serial came before the last hold ended.
    unsigned long m_local_from = 0;
    int m_keyboard = XIAllMasterDevices;
    std::optional<AnchorTracker> m_anchor;
    // Raw events read while asking for the position that came after it.
    std::vector<RawItem> m_stash;
};

Result<void> X11HookBackend::set_swallowing(Swallowing swallowing, std::uint64_t crossing)
{
    if (m_mouse_thread.load() == std::this_thread::get_id()) {
        if (crossing < m_applied_crossing) return {};
        auto applied = m_mouse->apply(swallowing);
        if (applied) m_applied_crossing = crossing;
        // A refused grab is the caller's to handle; the mouse thread must not retry it.
        std::uint64_t request = m_requested.load(std::memory_order_acquire);
        while (requested_crossing(request) <= crossing
            && !m_requested.compare_exchange_weak(request,
                pack_request(m_applied.load(std::memory_order_acquire), crossing),
                std::memory_order_acq_rel)) { }
        return applied;
    }
    std::uint64_t request = m_requested.load(std::memory_order_acquire);
    do {
        if (requested_crossing(request) > crossing) return {};
    } while (!m_requested.compare_exchange_weak(
        request, pack_request(swallowing, crossing), std::memory_order_acq_rel));
    if (m_mouse_thread.load() == std::thread::id {}) return fail("the mouse hook is not running");
    m_requests->wake();
    return {};
}

std::expected<void, HookError> X11HookBackend::run_mouse(
    const HookCallback& callback, const async::StopFlag& stop, EventWake& stop_wake)
{
    auto observer
        = open_raw_observer(m_display_name, { XI_RawMotion, XI_RawButtonPress, XI_RawButtonRelease });
    if (!observer) return std::unexpected(observer.error());
    auto grab = XConnection::open(m_display_name);
    if (!grab) return std::unexpected(HookError { HookErrorKind::MissingDisplayError });
    if (m_mouse_thread.load() != std::thread::id {}) return std::unexpected(HookError::mouse_hook(EBUSY));

    MouseSession session(*this, std::move(*observer), std::move(*grab), stop_wake);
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
    auto record = std::make_shared<InjectionRecord>();
    Injector injector { std::string(display_name), record };
    if (!injector.connect()) return fail_format("no X server with XTest answers at \"{}\"", display_name);
    auto requests = EventWake::make();
    if (!requests) return fail(Error::from_errno("the mouse hook's wake-up could not be made", errno));
    return std::make_unique<X11HookBackend>(
        std::string(display_name), std::move(record), std::move(injector), std::move(requests));
}

} // namespace velmora::evtap::x11
