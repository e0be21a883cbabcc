#pragma once
// The repeats the X server makes of a held key, which raw events never show: reported by the
// keyboard hook as further presses, as Windows reports a held key, so that a computer given
// this keyboard's input repeats the key only while this one speaks for it.
//
// Like the server, only the last repeating key pressed repeats, after the delay and then at the
// interval. A pass that comes late gives one repeat, not a burst: a starved machine does not
// type on its own.

#include "evtap/hook_event.hpp"

#include <X11/Xlib.h>
#include <bitset>
#include <chrono>
#include <optional>

namespace velmora::evtap::x11 {

struct RepeatSettings {
    bool enabled = false;
    std::chrono::milliseconds delay { 660 };
    std::chrono::milliseconds interval { 40 };
    // Keys the server repeats (modifiers and locks do not).
    std::bitset<256> keys;

    // The core keyboard's (two round trips); disabled without XKB.
    static RepeatSettings read(Display* display);
};

class HeldKeyRepeats {
public:
    using Clock = std::chrono::steady_clock;

    void set(const RepeatSettings& settings) { m_settings = settings; }
    void pressed(unsigned keycode, Key key, Clock::time_point now);
    void released(unsigned keycode);
    // When the next repeat is due; none while no repeating key is held.
    std::optional<Clock::time_point> next_due() const;
    // The repeat due by `now`, if any; the next one is due an interval later.
    std::optional<Key> take_due(Clock::time_point now);

private:
    struct Repeating {
        unsigned keycode = 0;
        Key key;
        Clock::time_point due;
    };

    RepeatSettings m_settings;
    std::optional<Repeating> m_repeating;
};

} // namespace velmora::evtap::x11
