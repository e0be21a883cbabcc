#pragma once
// Timings and limits of input sharing, with the values the system runs on as defaults; tests
// shrink the waits.

#include <chrono>

namespace velmora::input {

using namespace std::chrono_literals;

struct InputConfig {
    // An injected event's echo passes untouched through the hooks for this long.
    std::chrono::milliseconds echo_window = 12ms;
    // A hook that could not be installed is tried again after this long, in steps that check
    // for exit.
    std::chrono::milliseconds hook_retry_step = 100ms;
    int hook_retry_steps = 20;
    // The display watcher's pass over a display list that cannot report its changes...
    std::chrono::milliseconds display_watch_interval = 250ms;
    // ...and the longest it sleeps on one that does: a pass also takes input home when the
    // permissions are gone, which no display notice announces.
    std::chrono::milliseconds display_watch_longest = 5s;
    // A hook callback this slow is logged.
    std::chrono::milliseconds slow_callback = 100ms;
    // The pause after each key of the played screenshot shortcut.
    std::chrono::milliseconds screenshot_key_pause = 12ms;
    // When the core exits, releases posted on the way out still reach the desktop: the
    // injection worker goes on until the queue stays empty this long, at most this many times.
    std::chrono::milliseconds exit_drain_idle = 50ms;
    int exit_drain_rounds = 10;
    // Moving across the whole local desktop moves the remote pointer this many remote displays.
    double pointer_gain = 1.32;
    // A computer holding keys or buttons down on another speaks to it at least this often
    // (an empty wheel turn when it has nothing else to send)...
    std::chrono::milliseconds held_keep_alive = 100ms;
    // ...and the other lets go of them once it has heard nothing for this long: the X server
    // repeats a held key by itself, and a cut link must not type on for long.
    std::chrono::milliseconds held_silence_limit = 350ms;
    // How often the injection worker looks for silent senders while any holds something.
    std::chrono::milliseconds held_silence_check = 25ms;
    // A pending cursor warp that is not reported done by then no longer holds local moves back.
    std::chrono::milliseconds warp_expiry = 1s;
};

} // namespace velmora::input
