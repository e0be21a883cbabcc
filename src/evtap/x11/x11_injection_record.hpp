#pragma once
// What this program injected through XTest and the server has not reported back yet.
//
// XTest events of every client reach the hooks from one device, so that device alone does not
// say whose an event is; the record does. The injector notes each event just before it sends
// it, and the hooks take each XTest event they see that equals a noted one, in order, however
// late the server delivers it. An XTest event of another client (a test driver, xdotool) finds
// no entry and counts as the person's own input.

#include "evtap/x11/x11_pointer_math.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace velmora::evtap::x11 {

enum class InjectedKind : std::uint8_t { Key, Button, Motion };

struct InjectedEvent {
    InjectedKind kind = InjectedKind::Key;
    // Keycode or button number; unused for motions.
    std::uint32_t code = 0;
    bool down = false;
    // Where an absolute motion went, in desktop pixels.
    model::PixelPoint at;
    friend bool operator==(const InjectedEvent&, const InjectedEvent&) = default;

    static InjectedEvent key(std::uint32_t keycode, bool down)
    {
        return { InjectedKind::Key, keycode, down, {} };
    }
    static InjectedEvent button(std::uint32_t button, bool down)
    {
        return { InjectedKind::Button, button, down, {} };
    }
    static InjectedEvent motion(model::PixelPoint at) { return { InjectedKind::Motion, 0, false, at }; }
};

// "key 38 down", "motion to (10, 20)": for the trace.
std::string injected_event_text(const InjectedEvent& event);

class InjectionRecord {
public:
    // Entries kept per kind while nothing takes them (a hook that is not running); the oldest
    // go first.
    static constexpr std::size_t capacity = 512;

    // Called just before the event is sent.
    void note(const InjectedEvent& event);
    // Whether `seen` is an event this program injected. The oldest equal entry is taken, with
    // the entries of its kind noted before it: the hooks see one kind's events in the order
    // they were sent, so those were never reported and no later event can be them.
    bool take(const InjectedEvent& seen);

    // What the record holds of one kind, for the trace: how many, the oldest and the newest.
    std::string describe(InjectedKind kind) const;

private:
    mutable std::mutex m_mutex;
    std::array<std::deque<InjectedEvent>, 3> m_pending;
};

} // namespace velmora::evtap::x11
