#include "shell/app_windows.hpp"

#include "base/log.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmora::shell {
namespace {

const std::string approval_label(approval_window_label);
const std::string pip_label(pip_window_label);

int saturate(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

platform::WindowAttributes floating_card()
{
    platform::WindowAttributes attributes;
    attributes.borderless = true;
    attributes.transparent = true;
    attributes.always_on_top = true;
    attributes.taskbar_entry = false;
    return attributes;
}

} // namespace

platform::WindowAttributes approval_window_attributes()
{
    auto attributes = floating_card();
    attributes.label = approval_label;
    attributes.page = "index.html?window=approval";
    attributes.title = "Velmora connection request";
    attributes.inner_size = { 390, 292 };
    attributes.resizable = false;
    attributes.minimizable = false;
    attributes.maximizable = false;
    attributes.focused = true;
    return attributes;
}

platform::WindowAttributes pip_window_attributes(bool fullscreen)
{
    auto attributes = floating_card();
    attributes.label = pip_label;
    attributes.page = "index.html?window=pip";
    attributes.title = "Velmora Remote View";
    attributes.inner_size = { 440, 278 };
    attributes.minimum_inner_size = platform::LogicalSize { 280, 180 };
    attributes.resizable = true;
    // The keyboard stays with the application in front.
    attributes.focused = false;
    attributes.fullscreen = fullscreen;
    return attributes;
}

model::PixelPoint corner_position(
    const platform::PhysicalRect& monitor, platform::PhysicalSize outer, WindowCorner corner, int margin)
{
    const std::int64_t left = std::int64_t { monitor.x } + monitor.width - outer.width - margin;
    const std::int64_t top = corner == WindowCorner::TopRight
        ? std::int64_t { monitor.y } + margin
        : std::int64_t { monitor.y } + monitor.height - outer.height - margin;
    return { saturate(left), saturate(top) };
}

void place_window_in_corner(
    platform::WindowHost& host, std::string_view label, WindowCorner corner, int margin)
{
    const auto monitors = host.monitors();
    const auto primary = std::ranges::find_if(monitors, [](const auto& monitor) { return monitor.primary; });
    if (primary == monitors.end()) return;
    const auto outer = host.window_outer_size(label);
    if (!outer) return;
    (void)host.set_window_position(label, corner_position(primary->full, *outer, corner, margin));
}

AppWindows::AppWindows(platform::MainLoop& loop, platform::WindowHost& windows, core::ProcessFlags& flags,
    std::function<void()> bring_main_to_front)
    : m_loop(loop)
    , m_host(windows)
    , m_flags(flags)
    , m_bring_main_to_front(std::move(bring_main_to_front))
{
}

void AppWindows::open_approval_window()
{
    if (!m_flags.permissions_complete()) {
        if (m_bring_main_to_front) m_bring_main_to_front();
        return;
    }
    m_loop.post([this] { show_approval_window(); });
}

void AppWindows::show_approval_window()
{
    if (!m_flags.permissions_complete()) return;
    if (m_host.has_window(approval_label)) {
        (void)m_host.show_window_now(approval_label);
        m_host.focus_window(approval_label);
        return;
    }
    if (!m_host.create_window(approval_window_attributes())) return;
    place_window_in_corner(m_host, approval_label, WindowCorner::TopRight, corner_margin);
}

void AppWindows::close_approval_window()
{
    // Destroyed inside the closure, not by a later close request, so an open queued after it
    // finds no window and builds a fresh one.
    m_loop.post([this] {
        if (m_host.has_window(approval_label)) (void)m_host.destroy_window_now(approval_label);
    });
}

void AppWindows::request_show_pip_window(bool fullscreen)
{
    m_loop.post([this, fullscreen] { show_pip_window(fullscreen); });
}

void AppWindows::request_close_pip_window()
{
    m_loop.post([this] { close_pip_window(); });
}

void AppWindows::apply_pip_fullscreen(bool fullscreen, std::string_view warning)
{
    if (auto applied = m_host.set_window_fullscreen(pip_label, fullscreen); !applied)
        VELMORA_WARN(log_targets::lib, "{}{}", warning, applied.error());
    else
        m_flags.set_pip_fullscreen(fullscreen);
}

void AppWindows::show_pip_window(bool fullscreen)
{
    if (m_host.has_window(pip_label)) {
        (void)m_host.set_window_always_on_top(pip_label, true);
        apply_pip_fullscreen(fullscreen, "could not set fullscreen preview: ");
        (void)m_host.show_window_now(pip_label);
        return;
    }
    if (!m_host.create_window(pip_window_attributes(fullscreen))) return;
    apply_pip_fullscreen(fullscreen, "could not set fullscreen preview: ");
    if (!fullscreen) place_window_in_corner(m_host, pip_label, WindowCorner::BottomRight, corner_margin);
    (void)m_host.show_window_now(pip_label);
}

void AppWindows::close_pip_window()
{
    if (!m_host.has_window(pip_label)) return;
    apply_pip_fullscreen(false, "could not exit fullscreen preview during teardown: ");
    (void)m_host.destroy_window_now(pip_label);
}

Result<bool> AppWindows::switch_pip_fullscreen()
{
    if (!m_host.has_window(pip_label)) return fail("Remote view is not open");
    const bool state = m_flags.pip_fullscreen();
    VELMORA_TRY(m_host.set_window_always_on_top(pip_label, true));
    VELMORA_TRY(m_host.set_window_fullscreen(pip_label, !state));
    m_flags.set_pip_fullscreen(!state);
    return !state;
}

} // namespace velmora::shell
