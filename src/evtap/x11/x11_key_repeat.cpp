#include "evtap/x11/x11_key_repeat.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XKBstr.h>
#include <memory>

namespace velmora::evtap::x11 {
namespace {

struct KeyboardFree {
    void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};
using KeyboardDesc = std::unique_ptr<XkbDescRec, KeyboardFree>;

KeyboardDesc controls_of(Display* display)
{
    KeyboardDesc keyboard(XkbAllocKeyboard());
    if (!keyboard) return nullptr;
    keyboard->device_spec = XkbUseCoreKbd;
    if (XkbGetControls(display, XkbPerKeyRepeatMask, keyboard.get()) != Success || !keyboard->ctrls)
        return nullptr;
    return keyboard;
}

} // namespace

bool HeldKeyRepeat::read(Display* display)
{
    restore_all();
    m_display = nullptr;
    m_turned_off.reset();
    m_repeats.reset();
    const KeyboardDesc keyboard = controls_of(display);
    if (!keyboard) return false;
    for (std::size_t keycode = 0; keycode < m_repeats.size(); ++keycode)
        m_repeats.set(keycode, (keyboard->ctrls->per_key_repeat[keycode / 8] >> (keycode % 8)) & 1);
    m_display = display;
    return true;
}

void HeldKeyRepeat::forget()
{
    m_display = nullptr;
    m_turned_off.reset();
}

void HeldKeyRepeat::hold(unsigned keycode)
{
    if (!m_display || keycode >= m_repeats.size() || !m_repeats.test(keycode) || m_turned_off.test(keycode))
        return;
    m_turned_off.set(keycode);
    write();
}

void HeldKeyRepeat::let_go(unsigned keycode)
{
    if (!turned_off(keycode)) return;
    m_turned_off.reset(keycode);
    write();
}

void HeldKeyRepeat::restore_all()
{
    if (m_turned_off.none()) return;
    m_turned_off.reset();
    write();
    if (m_display) XFlush(m_display);
}

void HeldKeyRepeat::repeat_again(unsigned keycode)
{
    if (!m_display || keycode >= m_repeats.size() || m_repeats.test(keycode)) return;
    m_repeats.set(keycode);
    write();
}

void HeldKeyRepeat::write()
{
    if (!m_display) return;
    KeyboardDesc keyboard(XkbAllocKeyboard());
    if (!keyboard || XkbAllocControls(keyboard.get(), XkbPerKeyRepeatMask) != Success) return;
    keyboard->device_spec = XkbUseCoreKbd;
    for (std::size_t keycode = 0; keycode < m_repeats.size(); ++keycode) {
        if (m_repeats.test(keycode) && !m_turned_off.test(keycode))
            keyboard->ctrls->per_key_repeat[keycode / 8] |= static_cast<unsigned char>(1u << (keycode % 8));
    }
    XkbSetControls(m_display, XkbPerKeyRepeatMask, keyboard.get());
}

} // namespace velmora::evtap::x11
