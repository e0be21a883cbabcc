#pragma once
// Injection through XTest on a connection of its own.

#include "evtap/hook_error.hpp"
#include "evtap/hook_event.hpp"
#include "evtap/x11/x11_hook_connection.hpp"
#include "evtap/x11/x11_injection_record.hpp"
#include "evtap/x11/x11_key_repeat.hpp"
#include "evtap/x11/x11_keymap.hpp"
#include "evtap/x11/x11_xkb_notices.hpp"
#include "evtap/x11/x11_xtest_devices.hpp"
#include "evtap/x11/x11_xtest_held_keys.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace velmora::evtap::x11 {

class Injector {
public:
    // Every event sent is noted in `record` first, so the hooks know it for this program's own.
    explicit Injector(std::string display_name, std::shared_ptr<InjectionRecord> record = {})
        : m_display_name(std::move(display_name))
        , m_record(std::move(record))
    {
    }

    // Opens the connection now; false when no server answers or XTest is missing.
    bool connect();

    std::expected<void, SimulateError> inject(const HookEventKind& kind);

    // Lets go of every key and button that XTest holds down on the display, whoever pressed
    // them: the server keeps them down after the client that pressed them is gone, so a crash
    // would leave them held. How many were let go.
    std::size_t release_held();

    // Reads what the server sent since the last injection. The XTest keyboard's events of
    // other clients reach this connection too, and would pile up while nothing is injected.
    void take_events()
    {
        if (m_connection && !m_connection->lost()) drain_events();
    }

private:
    std::expected<void, SimulateError> inject_key(Key key, bool down);
    void send_key(unsigned keycode, bool down);
    // Whether Num Lock is locked on the server now (one round trip).
    bool num_lock_on();
    const Keymap& keymap();
    std::expected<void, SimulateError> inject_button(unsigned button);
    // Selects the XTest keyboard's raw key events and reads what it holds now.
    void follow_xtest_keyboard();
    void drain_events();
    void note(const InjectedEvent& event)
    {
        if (m_record) m_record->note(event);
    }

    std::string m_display_name;
    std::shared_ptr<InjectionRecord> m_record;
    std::optional<XConnection> m_connection;
    // Declared after the connection: closed before it.
    std::optional<XTestDevices> m_xtest;
    // Followed only when the device's events are selected.
    std::optional<XTestHeldKeys> m_held;
    // Declared after the connection: gives its settings back through it before it closes.
    HeldKeyRepeat m_repeat;
    int m_xinput_opcode = -1;
    XkbNotices m_notices;
    Keymap m_keymap;
    // A layout switch was announced: the keymap is read again before the next key.
    bool m_keymap_stale = false;
    int m_width = 0;
    int m_height = 0;
};

} // namespace velmora::evtap::x11
