#include "shell/pulse_overlay.hpp"

#include "base/log.hpp"
#include "model/payload/payload_json.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <utility>

namespace velmora::shell {
namespace {

const std::string pulse_label(pulse_window_label);

struct Signs {
    int dx = 0;
    int dy = 0;
};

Signs edge_signs(model::ScreenEdge edge)
{
    using model::ScreenEdge;
    switch (edge) {
    case ScreenEdge::Left:
        return { -1, 0 };
    case ScreenEdge::Right:
        return { 1, 0 };
    case ScreenEdge::Top:
        return { 0, -1 };
    case ScreenEdge::Bottom:
        return { 0, 1 };
    case ScreenEdge::TopLeft:
        return { -1, -1 };
    case ScreenEdge::TopRight:
        return { 1, -1 };
    case ScreenEdge::BottomLeft:
        return { -1, 1 };
    case ScreenEdge::BottomRight:
        return { 1, 1 };
    }
    return {};
}

bool contains(const platform::PhysicalRect& rect, model::PixelPoint point)
{
    return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y
        && point.y < rect.y + rect.height;
}

} // namespace

platform::WindowAttributes pulse_window_attributes()
{
    platform::WindowAttributes attributes;
    attributes.label = pulse_label;
    attributes.page = "index.html?window=clipboard-pulse";
    attributes.title = "Velmora edge pulse";
    attributes.inner_size = { 640, 480 };
    attributes.visible = false;
    attributes.borderless = true;
    attributes.transparent = true;
    attributes.shadow = false;
    attributes.always_on_top = true;
    attributes.taskbar_entry = false;
    attributes.resizable = false;
    attributes.minimizable = false;
    attributes.maximizable = false;
    attributes.focused = false;
    attributes.focusable = false;
    attributes.management = platform::WindowManagement::Unmanaged;
    return attributes;
}

std::size_t pick_pulse_monitor(const std::vector<platform::PhysicalRect>& monitors, model::ScreenEdge edge)
{
    if (monitors.empty()) return 0;
    // 64-bit: squared gaps of large desktops overflow an int.
    std::int64_t min_left = std::numeric_limits<std::int64_t>::max();
    std::int64_t min_top = min_left;
    std::int64_t max_right = std::numeric_limits<std::int64_t>::min();
    std::int64_t max_bottom = max_right;
    for (const auto& m : monitors) {
        min_left = std::min<std::int64_t>(min_left, m.x);
        min_top = std::min<std::int64_t>(min_top, m.y);
        max_right = std::max<std::int64_t>(max_right, std::int64_t { m.x } + m.width);
        max_bottom = std::max<std::int64_t>(max_bottom, std::int64_t { m.y } + m.height);
    }
    const std::int64_t cx2 = min_left + max_right;
    const std::int64_t cy2 = min_top + max_bottom;
    const auto [dx, dy] = edge_signs(edge);
    const bool side_x = edge == model::ScreenEdge::Left || edge == model::ScreenEdge::Right;
    const bool side_y = edge == model::ScreenEdge::Top || edge == model::ScreenEdge::Bottom;

    std::size_t best = 0;
    std::tuple<std::int64_t, std::int64_t> best_key { std::numeric_limits<std::int64_t>::max(), 0 };
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        const auto& m = monitors[index];
        const std::int64_t left = m.x, top = m.y, right = left + m.width, bottom = top + m.height;
        const std::int64_t ex = dx > 0 ? max_right - right : dx < 0 ? left - min_left : 0;
        const std::int64_t ey = dy > 0 ? max_bottom - bottom : dy < 0 ? top - min_top : 0;
        const std::int64_t offset = side_x ? std::llabs(top + bottom - cy2)
            : side_y                       ? std::llabs(left + right - cx2)
                                           : 0;
        const std::tuple<std::int64_t, std::int64_t> key { ex * ex + ey * ey, offset };
        if (index == 0 || key < best_key) {
            best = index;
            best_key = key;
        }
    }
    return best;
}

std::string_view capitalised_edge_name(model::ScreenEdge edge)
{
    using model::ScreenEdge;
    switch (edge) {
    case ScreenEdge::Left:
        return "Left";
    case ScreenEdge::Right:
        return "Right";
    case ScreenEdge::Top:
        return "Top";
    case ScreenEdge::Bottom:
        return "Bottom";
    case ScreenEdge::TopLeft:
        return "TopLeft";
    case ScreenEdge::TopRight:
        return "TopRight";
    case ScreenEdge::BottomLeft:
        return "BottomLeft";
    case ScreenEdge::BottomRight:
        return "BottomRight";
    }
    return "Left";
}

PulseOverlay::PulseOverlay(platform::MainLoop& loop, platform::WindowHost& windows, core::ProcessFlags& flags,
    RuntimeDelay delay, PulseConfig config)
    : m_loop(loop)
    , m_host(windows)
    , m_flags(flags)
    , m_delay(std::move(delay))
    , m_config(config)
{
}

Result<void> PulseOverlay::ensure_pulse_window()
{
    if (m_host.has_window(pulse_label)) return {};
    m_page_ready = false;
    m_delivered = 0;
    VELMORA_TRY(m_host.create_window(pulse_window_attributes()));
    VELMORA_TRY(m_host.set_window_shadow(pulse_label, false));
    VELMORA_TRY(m_host.set_ignore_cursor_events(pulse_label, true));
    place_pulse_window(std::nullopt);
    return {};
}

std::optional<platform::HostMonitor> PulseOverlay::place_pulse_window(std::optional<model::ScreenEdge> edge)
{
    const auto monitors = m_host.monitors();
    const platform::HostMonitor* chosen = nullptr;
    if (edge && !monitors.empty()) {
        std::vector<platform::PhysicalRect> rects;
        for (const auto& monitor : monitors)
            rects.push_back(monitor.full);
        chosen = &monitors[pick_pulse_monitor(rects, *edge)];
    } else if (const auto cursor = m_host.cursor_position()) {
        for (const auto& monitor : monitors)
            if (contains(monitor.full, *cursor)) {
                chosen = &monitor;
                break;
            }
    }
    if (!chosen)
        for (const auto& monitor : monitors)
            if (monitor.primary) {
                chosen = &monitor;
                break;
            }
    if (!chosen) return std::nullopt;
    (void)m_host.set_window_position(pulse_label, { chosen->work_area.x, chosen->work_area.y });
    (void)m_host.set_window_size(pulse_label, { chosen->work_area.width, chosen->work_area.height });
    return *chosen;
}

void PulseOverlay::prime_pulse_window()
{
    if (m_page_ready || !m_host.has_window(pulse_label)) return;
    const std::uint64_t generation = m_flags.next_pulse_generation();
    // Nothing of the window reaches the screen: its shape is empty.
    if (!m_host.set_window_shape(pulse_label, std::vector<platform::PhysicalRect> {})) return;
    if (!m_host.show_window_now(pulse_label)) return;
    m_priming = generation;
    m_delay(m_config.prime_limit, [this, generation] {
        m_loop.post([this, generation] {
            if (m_priming != generation) return;
            m_priming.reset();
            if (m_flags.pulse_generation() == generation && m_host.has_window(pulse_label))
                m_host.hide_window(pulse_label);
        });
    });
}

void PulseOverlay::page_ready(std::uint64_t pulses_received)
{
    m_page_ready = true;
    if (const auto priming = std::exchange(m_priming, std::nullopt);
        priming && m_flags.pulse_generation() == *priming && m_host.has_window(pulse_label))
        m_host.hide_window(pulse_label);
    if (m_shown && m_flags.pulse_generation() == m_shown->generation && pulses_received >= m_delivered) {
        if (m_shown->hold_over) return hide_shown();
        m_shown->page_ended = true;
    }
    if (auto waiting = std::exchange(m_waiting, std::nullopt); waiting && current(*waiting))
        deliver_now(*waiting);
}

void PulseOverlay::page_lost()
{
    m_page_ready = false;
    m_delivered = 0;
}

void PulseOverlay::request_clipboard_pulse(const model::ClipboardPulseEvent& pulse)
{
    request({ 0, PulseKind::Clipboard, std::string(model::clipboard_pulse_event),
        model::clipboard_pulse_json(pulse), pulse.direction, m_config.clipboard_hold });
}

void PulseOverlay::request_connection_pulse(const model::ConnectionPulseEvent& pulse)
{
    request({ 0, PulseKind::Connection, std::string(model::connection_pulse_event),
        model::connection_pulse_json(pulse), pulse.direction, m_config.connection_hold });
}

void PulseOverlay::request(Pulse pulse)
{
    pulse.generation = m_flags.next_pulse_generation();
    m_loop.post([this, pulse = std::move(pulse)] { show(pulse); });
}

void PulseOverlay::show(const Pulse& pulse)
{
    if (!current(pulse)) return;
    if (!m_host.has_window(pulse_label)) {
        if (auto made = ensure_pulse_window(); !made) {
            VELMORA_WARN(log_targets::lib, "edge pulse overlay could not be created: {}", made.error());
            return;
        }
    }
    if (!m_host.has_window(pulse_label)) return;
    shape_for(pulse, place_pulse_window(pulse.edge));
    if (auto shown = m_host.show_window_now(pulse_label); !shown) {
        VELMORA_WARN(log_targets::lib, "edge pulse overlay could not be shown: {}", shown.error());
        return;
    }
    // Through the runtime and back, so the page gets the event in a later turn than the show.
    m_delay(std::chrono::milliseconds(0), [this, pulse] {
        if (current(pulse)) m_loop.post([this, pulse] { deliver(pulse); });
    });
}

void PulseOverlay::shape_for(const Pulse& pulse, const std::optional<platform::HostMonitor>& monitor)
{
    // Asked on every pulse: a compositor may have started or stopped since the last.
    if (m_host.screen_composited()) {
        (void)m_host.set_window_shape(pulse_label, std::nullopt);
        return;
    }
    std::optional<platform::PhysicalSize> area;
    int scale = 1;
    if (monitor) {
        area = platform::PhysicalSize { monitor->work_area.width, monitor->work_area.height };
        scale = monitor->scale_factor;
    } else {
        area = m_host.window_outer_size(pulse_label);
    }
    if (!area) return;
    (void)m_host.set_window_shape(
        pulse_label, pulse_shape(pulse.kind, pulse.edge, *area, scale, m_config.shape));
}

void PulseOverlay::deliver(const Pulse& pulse)
{
    if (!current(pulse) || !m_host.has_window(pulse_label)) return;
    if (m_page_ready) return deliver_now(pulse);
    // An event sent before the page listens is lost; one sent before its first frame shows late.
    m_waiting = pulse;
    m_delay(m_config.ready_wait, [this, generation = pulse.generation] {
        m_loop.post([this, generation] {
            if (!m_waiting || m_waiting->generation != generation) return;
            auto waiting = std::exchange(m_waiting, std::nullopt);
            if (current(*waiting) && m_host.has_window(pulse_label)) deliver_now(*waiting);
        });
    });
}

void PulseOverlay::deliver_now(const Pulse& pulse)
{
    // Its page is the only one that shows a pulse.
    m_host.emit_to({ pulse_label }, pulse.event, pulse.payload_json);
    ++m_delivered;
    VELMORA_INFO(log_targets::lib, "edge pulse dispatched: {}, direction={}", pulse.event,
        capitalised_edge_name(pulse.edge));
    m_shown = Shown { pulse.generation };
    m_delay(pulse.hold, [this, pulse] {
        if (current(pulse)) m_loop.post([this, pulse] { hold_over(pulse); });
    });
}

// Hidden when the page has taken the pulse off too, else when it does, or after the end wait.
void PulseOverlay::hold_over(const Pulse& pulse)
{
    if (!current(pulse) || !m_shown || m_shown->generation != pulse.generation) return;
    if (m_shown->page_ended) return hide_shown();
    m_shown->hold_over = true;
    m_delay(m_config.end_wait, [this, pulse] {
        if (!current(pulse)) return;
        m_loop.post([this, pulse] {
            if (current(pulse) && m_shown && m_shown->generation == pulse.generation) hide_shown();
        });
    });
}

void PulseOverlay::hide_shown()
{
    m_shown.reset();
    if (m_host.has_window(pulse_label)) m_host.hide_window(pulse_label);
}

} // namespace velmora::shell
