#pragma once
// What the hooks report: one keyboard or mouse event as the system saw it.

#include "model/input/keys.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace velmora::evtap {

using model::Button;
using model::ButtonName;
using model::Key;
using model::KeyName;

struct KeyDown {
    Key key;
    friend bool operator==(const KeyDown&, const KeyDown&) = default;
};
struct KeyUp {
    Key key;
    friend bool operator==(const KeyUp&, const KeyUp&) = default;
};
struct ButtonDown {
    Button button;
    friend bool operator==(const ButtonDown&, const ButtonDown&) = default;
};
struct ButtonUp {
    Button button;
    friend bool operator==(const ButtonUp&, const ButtonUp&) = default;
};
// The pointer position in desktop pixels, as the hook reports it (it may lie past an edge).
struct Move {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Move&, const Move&) = default;
};
// Whole notches: positive delta_y turns away from the user, positive delta_x to the right.
struct Wheel {
    std::int64_t delta_x = 0;
    std::int64_t delta_y = 0;
    friend bool operator==(const Wheel&, const Wheel&) = default;
};

using HookEventKind = std::variant<KeyDown, KeyUp, ButtonDown, ButtonUp, Move, Wheel>;

// Who made an event, where the backend can tell. Where it cannot, the routing falls back on
// the echo windows: an event of a kind just injected counts as the injection's own.
enum class EventOrigin : std::uint8_t {
    Unknown,
    // A device or another program: never this program's own injection, however soon after one.
    Physical,
    // This program injected it, however late the system delivered it.
    OwnInjection,
};

struct HookEvent {
    HookEventKind kind;
    // Wall-clock time at which the hook saw the event.
    std::chrono::system_clock::time_point time;
    // Text the key press produces; only ever present for KeyDown. No backend fills it: nothing
    // routes, shows or logs by it, and it does not travel (a forwarded key is only the key and
    // whether it is down), so the hooks skip a keymap lookup on every press.
    std::optional<std::string> text;
    EventOrigin origin = EventOrigin::Unknown;
};

// The two hooks, each run on its own thread.
enum class HookKind : std::uint8_t { Keyboard, Mouse };

} // namespace velmora::evtap
