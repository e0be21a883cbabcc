#pragma once
// The edge pulse overlay "clipboard-pulse": a transparent, click-through window covering one
// monitor's work area, shown for each pulse, handed the pulse's event one main-loop turn later
// and hidden after the pulse's hold time. A newer pulse makes every remaining step of the older
// ones do nothing (the process-wide pulse generation). Without a compositor the overlay's
// transparent parts would paint black over the monitor, so it is then cut to the pulse's shape.

#include "core/process_flags.hpp"
#include "model/payload/events.hpp"
#include "platform/main_loop.hpp"
#include "platform/window_host.hpp"
#include "shell/pulse_shape.hpp"
#include "shell/shell_core.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::shell {

inline constexpr std::string_view pulse_window_label = "clipboard-pulse";

struct PulseConfig {
    std::chrono::milliseconds clipboard_hold { 1200 };
    std::chrono::milliseconds connection_hold { 800 };
    // A pulse that finds the page not ready waits this long at most for its ready report.
    std::chrono::milliseconds ready_wait { 2000 };
    // The page says when it has taken a pulse off again; a pulse whose hold is over before that
    // (a starved web process may not have drawn it yet) stays up this much longer at most.
    std::chrono::milliseconds end_wait { 5000 };
    // The start-up show that lets the page draw its first frame ends at the ready report, or
    // after this long.
    std::chrono::milliseconds prime_limit { 5000 };
    PulseShapeSizes shape;
};

platform::WindowAttributes pulse_window_attributes();

// The monitor for a pulse toward `edge`: on the desktop's outer edge on that side, nearest the
// middle of the side (a corner: nearest that corner); ties go to the earlier monitor.
std::size_t pick_pulse_monitor(const std::vector<platform::PhysicalRect>& monitors, model::ScreenEdge edge);

// "Left", "TopRight", ...
std::string_view capitalised_edge_name(model::ScreenEdge edge);

class PulseOverlay {
public:
    PulseOverlay(platform::MainLoop& loop, platform::WindowHost& windows, core::ProcessFlags& flags,
        RuntimeDelay delay, PulseConfig config = {});

    // Main thread: creates the window if it is missing and places it with no direction.
    Result<void> ensure_pulse_window();
    // Main thread: covers the work area of the direction's monitor, else the cursor's, else
    // the primary; without monitor information the window stays where it is. The monitor
    // chosen, if any.
    std::optional<platform::HostMonitor> place_pulse_window(std::optional<model::ScreenEdge> edge);

    // Main thread, at start-up: shows the window painting nothing, so that the web view draws
    // its first frame now and not at the first pulse, and hides it at the page's ready report.
    void prime_pulse_window();
    // Main thread: the page listens for pulses and has drawn a frame showing none, having
    // received `pulses_received` pulse events since it loaded. A pulse waiting for it is
    // delivered now; the newest delivered pulse, when the page had received it, is hidden once
    // its hold is over. A report sent before the newest pulse reached the page ends nothing.
    void page_ready(std::uint64_t pulses_received);
    // Main thread: the page is being loaded again; pulses wait for its next ready report.
    void page_lost();

    // Any thread.
    void request_clipboard_pulse(const model::ClipboardPulseEvent& pulse);
    void request_connection_pulse(const model::ConnectionPulseEvent& pulse);

private:
    struct Pulse {
        std::uint64_t generation = 0;
        PulseKind kind = PulseKind::Clipboard;
        std::string event;
        std::string payload_json;
        model::ScreenEdge edge = model::ScreenEdge::Left;
        std::chrono::milliseconds hold {};
    };
    void request(Pulse pulse);
    bool current(const Pulse& pulse) const { return m_flags.pulse_generation() == pulse.generation; }
    void show(const Pulse& pulse);
    // The whole window with a compositor, else only where the pulse draws.
    void shape_for(const Pulse& pulse, const std::optional<platform::HostMonitor>& monitor);
    // Delivers now when the page is ready, else once it is (or after the ready wait).
    void deliver(const Pulse& pulse);
    void deliver_now(const Pulse& pulse);
    void hold_over(const Pulse& pulse);
    void hide_shown();

    platform::MainLoop& m_loop;
    platform::WindowHost& m_host;
    core::ProcessFlags& m_flags;
    RuntimeDelay m_delay;
    PulseConfig m_config;
    // Main thread only, like every step that reads them.
    bool m_page_ready = false;
    // Pulse events handed to the page since it loaded.
    std::uint64_t m_delivered = 0;
    std::optional<Pulse> m_waiting;
    std::optional<std::uint64_t> m_priming;
    // The delivered pulse on the screen: whether its page took it off and its hold is over.
    struct Shown {
        std::uint64_t generation = 0;
        bool page_ended = false;
        bool hold_over = false;
    };
    std::optional<Shown> m_shown;
};

} // namespace velmora::shell
