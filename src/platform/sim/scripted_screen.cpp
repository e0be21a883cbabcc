#include "platform/sim/scripted_screen.hpp"

namespace velmora::platform::sim {

Result<std::vector<MonitorInfo>> ScriptedDisplayList::monitors()
{
    std::lock_guard lock(m_mutex);
    if (m_failure) return fail(*m_failure);
    return m_monitors;
}

model::PixelRect ScriptedDisplayList::desktop_rect()
{
    std::lock_guard lock(m_mutex);
    return m_desktop;
}

void ScriptedDisplayList::set_monitors(std::vector<MonitorInfo> monitors)
{
    std::lock_guard lock(m_mutex);
    m_monitors = std::move(monitors);
}

void ScriptedDisplayList::set_desktop(model::PixelRect desktop)
{
    std::lock_guard lock(m_mutex);
    m_desktop = desktop;
}

void ScriptedDisplayList::fail_monitors(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

Result<model::PixelPoint> ScriptedPointer::pointer_position()
{
    std::lock_guard lock(m_mutex);
    return m_position;
}

void ScriptedPointer::set_position(model::PixelPoint position)
{
    std::lock_guard lock(m_mutex);
    m_position = position;
}

Result<void> RecordingCursorVisibility::set_cursor_state(CursorState state)
{
    std::lock_guard lock(m_mutex);
    if (state == m_state) return {};
    if (m_failure) return fail(*m_failure);
    m_state = state;
    m_changes.push_back(state);
    return {};
}

CursorState RecordingCursorVisibility::cursor_state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::vector<CursorState> RecordingCursorVisibility::changes() const
{
    std::lock_guard lock(m_mutex);
    return m_changes;
}

void RecordingCursorVisibility::fail_changes(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

} // namespace velmora::platform::sim
