#pragma once
// Injection through XTest on a connection of its own.

#include "evtap/hook_error.hpp"
#include "evtap/hook_event.hpp"
#include "evtap/x11/x11_connection.hpp"
#include "evtap/x11/x11_injection_record.hpp"
#include "evtap/x11/x11_keymap.hpp"

#include <bitset>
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

private:
    std::expected<void, SimulateError> inject_key(Key key, bool down);
    std::expected<void, SimulateError> inject_button(unsigned button);
    void drain_events();
    void note(const InjectedEvent& event)
    {
        if (m_record) m_record->note(event);
    }

    std::string m_display_name;
    std::shared_ptr<InjectionRecord> m_record;
    std::optional<XConnection> m_connection;
    Keymap m_keymap;
    int m_width = 0;
    int m_height = 0;
    // Keys this injector holds down. The server repeats a held key by itself, so a press of a
    // key already held (a sender's own repeat) is not sent again: the key would repeat twice.
    std::bitset<256> m_held;
};

} // namespace velmora::evtap::x11
