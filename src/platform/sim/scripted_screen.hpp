#pragma once
// Screens in memory, for tests: scripted monitors, desktop and pointer; recorded cursor changes.

#include "platform/cursor_visibility.hpp"
#include "platform/display_list.hpp"
#include "platform/pointer_locator.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform::sim {

class ScriptedDisplayList final : public DisplayList {
public:
    Result<std::vector<MonitorInfo>> monitors() override;
    model::PixelRect desktop_rect() override;

    void set_monitors(std::vector<MonitorInfo> monitors);
    void set_desktop(model::PixelRect desktop);
    // The next monitor queries fail with this text (none: they work again).
    void fail_monitors(std::optional<std::string> text);

private:
    std::mutex m_mutex;
    std::vector<MonitorInfo> m_monitors;
    model::PixelRect m_desktop { 0, 0, 1920, 1080 };
    std::optional<std::string> m_failure;
};

class ScriptedPointer final : public PointerLocator {
public:
    Result<model::PixelPoint> pointer_position() override;
    void set_position(model::PixelPoint position);

private:
    std::mutex m_mutex;
    model::PixelPoint m_position;
};

class RecordingCursorVisibility final : public CursorVisibility {
public:
    Result<void> set_cursor_state(CursorState state) override;
    CursorState cursor_state() const override;

    // The states the system was actually asked for, in order (repeats left out).
    std::vector<CursorState> changes() const;
    void fail_changes(std::optional<std::string> text);

private:
    mutable std::mutex m_mutex;
    CursorState m_state = CursorState::Visible;
    std::vector<CursorState> m_changes;
    std::optional<std::string> m_failure;
};

} // namespace velmora::platform::sim
