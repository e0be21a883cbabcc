#include "base/log.hpp"
#include "platform/win32/win32_screen.hpp"
#include "platform/win32/win32_text.hpp"
#include "win32/win32_dpi_scope.hpp"

#include <algorithm>
#include <vector>

namespace velmora::platform::win32 {
namespace {

struct ListedMonitor {
    HMONITOR handle = nullptr;
    MonitorInfo info;
};

std::string blank_trimmed(std::string text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    text.erase(0, first);
    text.erase(text.find_last_not_of(" \t") + 1);
    return text;
}

// The monitor's description ("Generic PnP Monitor") where Windows has one, else its device name.
std::string monitor_name(const wchar_t* device)
{
    DISPLAY_DEVICEW adapter_monitor {};
    adapter_monitor.cb = sizeof adapter_monitor;
    if (EnumDisplayDevicesW(device, 0, &adapter_monitor, 0)) {
        std::string description = blank_trimmed(to_utf8(adapter_monitor.DeviceString));
        if (!description.empty()) return description;
    }
    return to_utf8(device);
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto& listed = *reinterpret_cast<std::vector<ListedMonitor>*>(data);
    MONITORINFOEXW info {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    const RECT& rect = info.rcMonitor;
    listed.push_back({ monitor,
        { to_utf8(info.szDevice), monitor_name(info.szDevice),
            { rect.left, rect.top, static_cast<std::uint32_t>(std::max<LONG>(rect.right - rect.left, 0)),
                static_cast<std::uint32_t>(std::max<LONG>(rect.bottom - rect.top, 0)) },
            (info.dwFlags & MONITORINFOF_PRIMARY) != 0 } });
    return TRUE;
}

Result<std::vector<ListedMonitor>> list_monitors()
{
    const velmora::win32::PhysicalPixelsScope physical;
    std::vector<ListedMonitor> listed;
    if (!EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&listed)))
        return fail(last_win32_error("the monitors could not be listed"));
    return listed;
}

// The union of the monitors, for a system whose metrics say nothing; a full-HD screen when
// there is no monitor either.
PixelRect union_of(const std::vector<ListedMonitor>& monitors)
{
    if (monitors.empty()) return { 0, 0, 1920, 1080 };
    std::int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const ListedMonitor& monitor : monitors) {
        const PixelRect& rect = monitor.info.rect;
        left = std::min<std::int64_t>(left, rect.left);
        top = std::min<std::int64_t>(top, rect.top);
        right = std::max<std::int64_t>(right, rect.left + static_cast<std::int64_t>(rect.width));
        bottom = std::max<std::int64_t>(bottom, rect.top + static_cast<std::int64_t>(rect.height));
    }
    return { static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
        static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top) };
}

class Win32DisplayList final : public DisplayList {
public:
    // Windows answers from its own copy of the layout: asking each time costs no round trip.
    Result<std::vector<MonitorInfo>> monitors() override
    {
        VELMORA_TRY_ASSIGN(auto listed, list_monitors());
        std::vector<MonitorInfo> result;
        result.reserve(listed.size());
        for (ListedMonitor& monitor : listed)
            result.push_back(std::move(monitor.info));
        return result;
    }

    PixelRect desktop_rect() override
    {
        const velmora::win32::PhysicalPixelsScope physical;
        const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        if (width > 0 && height > 0)
            return { GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
        auto listed = list_monitors();
        return union_of(listed ? *listed : std::vector<ListedMonitor> {});
    }
};

class Win32PointerLocator final : public PointerLocator {
public:
    Result<PixelPoint> pointer_position() override
    {
        const velmora::win32::PhysicalPixelsScope physical;
        POINT point {};
        if (!GetCursorPos(&point)) return fail(last_win32_error("the pointer position could not be read"));
        return PixelPoint { point.x, point.y };
    }
};

} // namespace

Result<std::unique_ptr<DisplayList>> make_win32_display_list()
{
    return std::make_unique<Win32DisplayList>();
}

Result<std::unique_ptr<PointerLocator>> make_win32_pointer_locator()
{
    return std::make_unique<Win32PointerLocator>();
}

std::optional<HMONITOR> monitor_of_id(std::string_view monitor_id)
{
    auto listed = list_monitors();
    if (!listed) return std::nullopt;
    for (const ListedMonitor& monitor : *listed) {
        if (monitor.info.id == monitor_id) return monitor.handle;
    }
    return std::nullopt;
}

} // namespace velmora::platform::win32

namespace velmora::platform {

Result<std::unique_ptr<DisplayList>> make_system_display_list()
{
    return win32::make_win32_display_list();
}

} // namespace velmora::platform
