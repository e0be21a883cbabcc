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
    void deliver(const Pulse& pulse);

    platform::MainLoop& m_loop;
    platform::WindowHost& m_host;
    core::ProcessFlags& m_flags;
    RuntimeDelay m_delay;
    PulseConfig m_config;
};

} // namespace velmora::shell
