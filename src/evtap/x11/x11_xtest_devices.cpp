#include "evtap/x11/x11_xtest_devices.hpp"

#include <X11/extensions/XInput2.h>
#include <string_view>

namespace velmora::evtap::x11 {
namespace {

// The server names them after their master: "Virtual core XTEST keyboard".
bool is_xtest_device(const XIDeviceInfo& info, int use)
{
    return info.use == use && info.name != nullptr
        && std::string_view(info.name).find("XTEST") != std::string_view::npos;
}

} // namespace

void XDeviceCloser::operator()(XDevice* device) const
{
    XCloseDevice(display, device);
}

XTestDevices XTestDevices::open(Display* display)
{
    XTestDevices devices;
    int count = 0;
    XIDeviceInfo* infos = XIQueryDevice(display, XIAllDevices, &count);
    if (infos == nullptr) return devices;
    for (int index = 0; index < count; ++index) {
        const XIDeviceInfo& info = infos[index];
        Device* slot = is_xtest_device(info, XISlaveKeyboard) ? &devices.m_keyboard
            : is_xtest_device(info, XISlavePointer)           ? &devices.m_pointer
                                                              : nullptr;
        if (slot == nullptr || *slot) continue;
        if (XDevice* device = XOpenDevice(display, static_cast<XID>(info.deviceid)))
            *slot = Device(device, XDeviceCloser { display });
    }
    XIFreeDeviceInfo(infos);
    return devices;
}

HeldBits XTestDevices::held(const Device& device, int device_class) const
{
    HeldBits bits;
    if (!device) return bits;
    XDeviceState* state = XQueryDeviceState(device.get_deleter().display, device.get());
    if (state == nullptr) return bits;
    const auto* input = state->data;
    for (int index = 0; index < state->num_classes; ++index) {
        if (input->c_class == device_class) {
            // One bit per keycode or button number, whatever the device's count.
            const char* down = device_class == KeyClass
                ? reinterpret_cast<const XKeyState*>(input)->keys
                : reinterpret_cast<const XButtonState*>(input)->buttons;
            for (std::size_t code = 0; code < bits.size(); ++code)
                if (down[code / 8] & (1 << (code % 8))) bits.set(code);
        }
        input = reinterpret_cast<const XInputClass*>(reinterpret_cast<const char*>(input) + input->length);
    }
    XFreeDeviceState(state);
    return bits;
}

HeldBits XTestDevices::held_keys() const
{
    return held(m_keyboard, KeyClass);
}

HeldBits XTestDevices::held_buttons() const
{
    return held(m_pointer, ButtonClass);
}

std::optional<int> XTestDevices::keyboard_id() const
{
    if (!m_keyboard) return std::nullopt;
    return static_cast<int>(m_keyboard->device_id);
}

} // namespace velmora::evtap::x11
