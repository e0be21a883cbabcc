#pragma once
// What the server's XTest keyboard holds down, followed without asking the server per key.
//
// Every XTest client presses through that one device, and its raw key events reach whoever
// selects them; the injector adds its own presses and releases as it sends them, because their
// events come back later. An event carries the serial of the last request of this connection
// the server had handled, so it tells which of our requests it came after: the event of a
// request (when it makes one) is the first with that request's serial, and any event with a
// higher serial came after the request was handled.

#include "evtap/x11/x11_xtest_devices.hpp"

#include <deque>

namespace velmora::evtap::x11 {

class XTestHeldKeys {
public:
    // The device's keys as the server answered the request with `serial`; events with an
    // older serial are in that answer already.
    void reset(const HeldBits& held, unsigned long serial);
    // A press or release this connection sent as the request with `serial`.
    void sent(unsigned keycode, bool down, unsigned long serial);
    // A raw key event of the XTest keyboard, with the event's serial.
    void seen(unsigned keycode, bool down, unsigned long serial);

    bool held(unsigned keycode) const;

private:
    struct Sent {
        unsigned keycode = 0;
        bool down = false;
        unsigned long serial = 0;
    };

    // As the events seen so far leave the device.
    HeldBits m_seen;
    // Our requests that no event has shown the server handling yet, oldest first.
    std::deque<Sent> m_unseen;
    unsigned long m_read_at = 0;
};

} // namespace velmora::evtap::x11
