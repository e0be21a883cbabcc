#pragma once
// The core's own windows besides "main" and the pulse overlay: the approval card "approval" and
// the remote view "pip". Every action runs on the main thread in posted closures, in the order
// asked, and a close destroys at once inside its closure, so an open asked right after a close
// always builds a fresh window showing the current request.

#include "core/process_flags.hpp"
#include "platform/main_loop.hpp"
#include "platform/window_host.hpp"

#include <functional>

namespace velmora::shell {

inline constexpr std::string_view approval_window_label = "approval";
inline constexpr std::string_view pip_window_label = "pip";
inline constexpr int corner_margin = 22;

enum class WindowCorner { TopRight, BottomRight };

platform::WindowAttributes approval_window_attributes();
platform::WindowAttributes pip_window_attributes(bool fullscreen);

// The window's top-left corner for `corner` of the monitor's full rectangle, saturated to the
// signed 32-bit range.
model::PixelPoint corner_position(
    const platform::PhysicalRect& monitor, platform::PhysicalSize outer, WindowCorner corner, int margin);
// Main thread: moves the window to the corner of the primary monitor; without a primary monitor
// or an outer size it stays where it is.
void place_window_in_corner(
    platform::WindowHost& host, std::string_view label, WindowCorner corner, int margin);

class AppWindows {
public:
    // `bring_main_to_front` shows the permission page when a request comes without permissions.
    AppWindows(platform::MainLoop& loop, platform::WindowHost& windows, core::ProcessFlags& flags,
        std::function<void()> bring_main_to_front);

    // Any thread.
    void open_approval_window();
    void close_approval_window();
    void request_show_pip_window(bool fullscreen);
    void request_close_pip_window();

    // Main thread: the body of toggle_pip_fullscreen; the new state, or "Remote view is not open".
    Result<bool> switch_pip_fullscreen();

private:
    void show_approval_window();
    void show_pip_window(bool fullscreen);
    void close_pip_window();
    void apply_pip_fullscreen(bool fullscreen, std::string_view warning);

    platform::MainLoop& m_loop;
    platform::WindowHost& m_host;
    core::ProcessFlags& m_flags;
    std::function<void()> m_bring_main_to_front;
};

} // namespace velmora::shell
