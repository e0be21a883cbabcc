#pragma once
// The server's XTest devices and what they hold down. Every XTest client on a display presses
// through the same two devices, and the server keeps what they hold after the client that
// pressed is gone; asking the devices themselves tells what injection holds, apart from the
// keyboard and mouse on the desk.

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <bitset>
#include <memory>
#include <optional>

namespace velmora::evtap::x11 {

// Keycodes, or button numbers, that a device holds down.
using HeldBits = std::bitset<256>;

struct XDeviceCloser {
    Display* display = nullptr;
    void operator()(XDevice* device) const;
};

class XTestDevices {
public:
    // Opens the display's XTest keyboard and pointer (two round trips each); an unopened
    // device reads as holding nothing.
    static XTestDevices open(Display* display);

    // One round trip each.
    HeldBits held_keys() const;
    HeldBits held_buttons() const;

    // The XTest keyboard's device id; none when it was not opened.
    std::optional<int> keyboard_id() const;

private:
    using Device = std::unique_ptr<XDevice, XDeviceCloser>;
    HeldBits held(const Device& device, int device_class) const;

    Device m_keyboard;
    Device m_pointer;
};

} // namespace velmora::evtap::x11
