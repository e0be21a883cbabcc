#include "evtap/x11/x11_injector.hpp"

#include "base/log.hpp"
#include "evtap/injection_math.hpp"
#include "evtap/x11/x11_keysyms.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <array>
#include <bitset>

namespace velmora::evtap::x11 {
namespace {

constexpr unsigned button_left = 1;
constexpr unsigned button_middle = 2;
constexpr unsigned button_right = 3;
constexpr unsigned button_wheel_up = 4;
constexpr unsigned button_wheel_down = 5;
constexpr unsigned button_wheel_left = 6;
constexpr unsigned button_wheel_right = 7;
constexpr unsigned button_back = 8;
constexpr unsigned button_forward = 9;

std::optional<unsigned> x_button(Button button)
{
    switch (button.name()) {
    case ButtonName::Left:
        return button_left;
    case ButtonName::Right:
        return button_right;
    case ButtonName::Middle:
        return button_middle;
    case ButtonName::Unknown:
        if (button.code() == 1) return button_back;
        if (button.code() == 2) return button_forward;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

bool Injector::connect()
{
    if (m_connection && !m_connection->lost()) return true;
    m_repeat.forget();
    m_held.reset();
    m_xtest.reset();
    m_connection.reset();
    auto connection = XConnection::open(m_display_name);
    if (!connection) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->display(), &event_base, &error_base, &major, &minor)) return false;
    Display* display = connection->display();
    // The desktop's size follows ConfigureNotify on the root, so moves cost no round trip.
    XSelectInput(display, connection->root(), StructureNotifyMask);
    XWindowAttributes root {};
    XGetWindowAttributes(display, connection->root(), &root);
    m_width = root.width;
    m_height = root.height;
    m_notices.select(display, XkbNotices::Locks::Ignored);
    m_keymap = Keymap::read(display);
    m_keymap_stale = false;
    // The version is announced before any other XInput request, as the server wants.
    int xinput_event = 0, xinput_error = 0, xinput_major = 2, xinput_minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &m_xinput_opcode, &xinput_event, &xinput_error)
        || XIQueryVersion(display, &xinput_major, &xinput_minor) != Success)
        m_xinput_opcode = -1;
    m_connection = std::move(connection);
    m_xtest = XTestDevices::open(display);
    m_repeat.read(display);
    follow_xtest_keyboard();
    return true;
}

void Injector::follow_xtest_keyboard()
{
    Display* display = m_connection->display();
    const auto device = m_xtest->keyboard_id();
    if (!device || m_xinput_opcode < 0) return;
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> mask {};
    XISetMask(mask.data(), XI_RawKeyPress);
    XISetMask(mask.data(), XI_RawKeyRelease);
    XIEventMask selection { *device, static_cast<int>(mask.size()), mask.data() };
    XISelectEvents(display, m_connection->root(), &selection, 1);
    // Selected first, so that no change after the reading goes unseen.
    const unsigned long asked = NextRequest(display);
    m_held.emplace();
    m_held->reset(m_xtest->held_keys(), asked);
}

void Injector::drain_events()
{
    Display* display = m_connection->display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == m_connection->root()) {
            m_width = event.xconfigure.width;
            m_height = event.xconfigure.height;
        } else if (const auto notice = m_notices.read(event)) {
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
            m_keymap_stale |= notice->mapping;
        } else if (event.type == GenericEvent && event.xcookie.extension == m_xinput_opcode && m_held
            && XGetEventData(display, &event.xcookie)) {
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            if (raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease)
                m_held->seen(
                    static_cast<unsigned>(raw->detail), raw->evtype == XI_RawKeyPress, event.xcookie.serial);
            XFreeEventData(display, &event.xcookie);
        }
    }
    for (const XErrorRecord& error : m_connection->take_errors())
        VELMORA_WARN(log_targets::input, "x11 injection was refused: {}", m_connection->describe(error));
}

std::expected<void, SimulateError> Injector::inject(const HookEventKind& kind)
{
    if (!connect()) return std::unexpected(SimulateError {});
    drain_events();
    Display* display = m_connection->display();
    const auto result = std::visit(
        [&](const auto& event) -> std::expected<void, SimulateError> {
            using Event = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<Event, KeyDown>) {
                return inject_key(event.key, true);
            } else if constexpr (std::is_same_v<Event, KeyUp>) {
                return inject_key(event.key, false);
            } else if constexpr (std::is_same_v<Event, ButtonDown> || std::is_same_v<Event, ButtonUp>) {
                const auto button = x_button(event.button);
                if (!button) return std::unexpected(SimulateError {});
                note(InjectedEvent::button(*button, std::is_same_v<Event, ButtonDown>));
                XTestFakeButtonEvent(display, *button, std::is_same_v<Event, ButtonDown>, CurrentTime);
                return {};
            } else if constexpr (std::is_same_v<Event, Move>) {
                // X11's desktop always starts at (0, 0).
                const auto pixel = clamp_move_to_desktop(event, VirtualDesktop { 0, 0, m_width, m_height });
                if (!pixel) return std::unexpected(pixel.error());
                note(InjectedEvent::motion({ pixel->x, pixel->y }));
                XTestFakeMotionEvent(display, -1, pixel->x, pixel->y, CurrentTime);
                return {};
            } else {
                const auto steps = wheel_steps(event);
                if (!steps) return std::unexpected(steps.error());
                for (const WheelStep& step : *steps) {
                    const bool forward = step.amount > 0;
                    const unsigned button = step.axis == WheelAxis::Vertical
                        ? (forward ? button_wheel_up : button_wheel_down)
                        : (forward ? button_wheel_right : button_wheel_left);
                    const int clicks = std::abs(step.amount / static_cast<int>(wheel_units_per_notch));
                    for (int click = 0; click < clicks; ++click) {
                        if (auto sent = inject_button(button); !sent) return sent;
                    }
                }
                return {};
            }
        },
        kind);
    XFlush(display);
    if (m_connection->lost()) return std::unexpected(SimulateError {});
    return result;
}

std::expected<void, SimulateError> Injector::inject_button(unsigned button)
{
    Display* display = m_connection->display();
    note(InjectedEvent::button(button, true));
    note(InjectedEvent::button(button, false));
    if (!XTestFakeButtonEvent(display, button, True, CurrentTime)
        || !XTestFakeButtonEvent(display, button, False, CurrentTime))
        return std::unexpected(SimulateError {});
    return {};
}

std::size_t Injector::release_held()
{
    if (!connect()) return 0;
    Display* display = m_connection->display();
    drain_events();
    const unsigned long asked = NextRequest(display);
    const HeldBits keys = m_xtest->held_keys();
    if (m_held) m_held->reset(keys, asked);
    const HeldBits buttons = m_xtest->held_buttons();
    // An earlier run that ended holding a key for a sender may have left its repeat off.
    std::bitset<256> modifiers;
    if (keys.any()) {
        if (XModifierKeymap* map = XGetModifierMapping(display)) {
            for (int index = 0; index < 8 * map->max_keypermod; ++index)
                modifiers.set(map->modifiermap[index]);
            XFreeModifiermap(map);
        }
    }
    for (std::size_t keycode = 0; keycode < keys.size(); ++keycode)
        if (keys.test(keycode)) {
            send_key(static_cast<unsigned>(keycode), false);
            m_repeat.let_go(static_cast<unsigned>(keycode));
            if (keycode < modifiers.size() && !modifiers.test(keycode))
                m_repeat.repeat_again(static_cast<unsigned>(keycode));
        }
    for (std::size_t button = 1; button < buttons.size(); ++button)
        if (buttons.test(button)) {
            note(InjectedEvent::button(static_cast<std::uint32_t>(button), false));
            XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
        }
    XSync(display, False);
    drain_events();
    return keys.count() + buttons.count();
}

const Keymap& Injector::keymap()
{
    if (m_keymap_stale) {
        m_keymap = Keymap::read(m_connection->display());
        m_keymap_stale = false;
    }
    return m_keymap;
}

bool Injector::num_lock_on()
{
    return (m_notices.locked_mods(m_connection->display()) & keymap().num_lock_mask()) != 0;
}

void Injector::send_key(unsigned keycode, bool down)
{
    Display* display = m_connection->display();
    note(InjectedEvent::key(keycode, down));
    if (m_held) m_held->sent(keycode, down, NextRequest(display));
    XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
}

std::expected<void, SimulateError> Injector::inject_key(Key key, bool down)
{
    const auto press = keymap().stroke_for_key(key);
    if (!press) return std::unexpected(SimulateError {});
    const unsigned keycode = press->keycode;
    if (!down) {
        send_key(keycode, false);
        m_repeat.let_go(keycode);
        return {};
    }
    if (m_held && m_held->held(keycode)) {
        // A sender's own repeat. A key held here does not repeat by itself: it is let go and
        // pressed again, as the server repeats keys. A key the server still repeats (another
        // XTest client's) is not pressed twice: it would repeat twice as fast.
        if (!m_repeat.turned_off(keycode)) return {};
        send_key(keycode, false);
        send_key(keycode, true);
        return {};
    }
    m_repeat.hold(keycode);
    // The keypad's digits are digits only under Num Lock: it is locked for the press alone.
    const unsigned num_lock = keymap().num_lock_mask();
    const bool lock_around = press->needs_num_lock && num_lock != 0 && !num_lock_on();
    Display* display = m_connection->display();
    if (lock_around) XkbLockModifiers(display, XkbUseCoreKbd, num_lock, num_lock);
    send_key(keycode, true);
    if (lock_around) XkbLockModifiers(display, XkbUseCoreKbd, num_lock, 0);
    return {};
}

} // namespace velmora::evtap::x11
