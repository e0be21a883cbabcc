#include "evtap/x11/x11_key_repeats.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XKBstr.h>

namespace velmora::evtap::x11 {

RepeatSettings RepeatSettings::read(Display* display)
{
    RepeatSettings settings;
    unsigned delay = 0, interval = 0;
    if (!XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval)) return settings;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (!keyboard) return settings;
    if (XkbGetControls(display, XkbPerKeyRepeatMask | XkbControlsEnabledMask, keyboard) == Success
        && keyboard->ctrls) {
        settings.enabled = (keyboard->ctrls->enabled_ctrls & XkbRepeatKeysMask) != 0 && interval > 0;
        settings.delay = std::chrono::milliseconds(delay);
        settings.interval = std::chrono::milliseconds(interval);
        for (std::size_t keycode = 0; keycode < settings.keys.size(); ++keycode)
            settings.keys.set(keycode, (keyboard->ctrls->per_key_repeat[keycode / 8] >> (keycode % 8)) & 1);
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return settings;
}

void HeldKeyRepeats::pressed(unsigned keycode, Key key, Clock::time_point now)
{
    if (!m_settings.enabled || keycode >= m_settings.keys.size() || !m_settings.keys.test(keycode)) return;
    // Another press of the key already repeating keeps its schedule.
    if (m_repeating && m_repeating->keycode == keycode) return;
    m_repeating = Repeating { keycode, key, now + m_settings.delay };
}

void HeldKeyRepeats::released(unsigned keycode)
{
    if (m_repeating && m_repeating->keycode == keycode) m_repeating.reset();
}

std::optional<HeldKeyRepeats::Clock::time_point> HeldKeyRepeats::next_due() const
{
    if (!m_repeating) return std::nullopt;
    return m_repeating->due;
}

std::optional<Key> HeldKeyRepeats::take_due(Clock::time_point now)
{
    if (!m_repeating || now < m_repeating->due) return std::nullopt;
    m_repeating->due += m_settings.interval;
    if (m_repeating->due <= now) m_repeating->due = now + m_settings.interval;
    return m_repeating->key;
}

} // namespace velmora::evtap::x11
