#include "platform/win32/win32_brightness.hpp"

#include "base/log.hpp"
#include "platform/win32/win32_screen.hpp"
#include "platform/win32/win32_text.hpp"

#include <cstring>
#include <highlevelmonitorconfigurationapi.h>
#include <physicalmonitorenumerationapi.h>
#include <vector>

namespace velmora::platform::win32 {
namespace {

// Tries of the topology query when the paths change between asking for the sizes and the query.
constexpr int topology_tries = 3;

// The physical monitor handles of one request, released when it ends.
class PhysicalMonitors {
public:
    explicit PhysicalMonitors(std::vector<PHYSICAL_MONITOR> monitors)
        : m_monitors(std::move(monitors))
    {
    }
    ~PhysicalMonitors()
    {
        if (!DestroyPhysicalMonitors(static_cast<DWORD>(m_monitors.size()), m_monitors.data()))
            VELMORA_WARN(log_targets::input, "Windows could not release DDC monitor handles: {}",
                win32_error(GetLastError()));
    }
    PhysicalMonitors(const PhysicalMonitors&) = delete;
    PhysicalMonitors& operator=(const PhysicalMonitors&) = delete;
    const std::vector<PHYSICAL_MONITOR>& list() const { return m_monitors; }

private:
    std::vector<PHYSICAL_MONITOR> m_monitors;
};

bool step_physical_monitor(HANDLE monitor, bool up)
{
    DWORD capabilities = 0, temperatures = 0;
    if (!GetMonitorCapabilities(monitor, &capabilities, &temperatures)
        || (capabilities & MC_CAPS_BRIGHTNESS) == 0)
        return false;
    DWORD minimum = 0, current = 0, maximum = 0;
    if (!GetMonitorBrightness(monitor, &minimum, &current, &maximum)) return false;
    const auto value = ranged_brightness_step(minimum, current, maximum, up);
    return value && SetMonitorBrightness(monitor, *value);
}

bool is_built_in(DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY technology)
{
    switch (technology) {
    case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_LVDS:
    case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED:
    case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED:
    case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL:
        return true;
    default:
        return false;
    }
}

struct ActivePaths {
    std::vector<DISPLAYCONFIG_PATH_INFO> paths;
    std::vector<DISPLAYCONFIG_MODE_INFO> modes;
};

Result<ActivePaths> active_display_paths()
{
    for (int attempt = 0; attempt < topology_tries; ++attempt) {
        UINT32 path_count = 0, mode_count = 0;
        if (const LONG sized = GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count);
            sized != ERROR_SUCCESS)
            return fail(Error::format("Windows could not enumerate active display paths ({})", sized));
        ActivePaths active { std::vector<DISPLAYCONFIG_PATH_INFO>(path_count),
            std::vector<DISPLAYCONFIG_MODE_INFO>(mode_count) };
        const LONG queried = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, active.paths.data(),
            &mode_count, active.modes.data(), nullptr);
        if (queried == ERROR_INSUFFICIENT_BUFFER) continue;
        if (queried != ERROR_SUCCESS)
            return fail(Error::format("Windows could not query active display paths ({})", queried));
        active.paths.resize(path_count);
        active.modes.resize(mode_count);
        return active;
    }
    return fail("Windows display topology changed while brightness was being routed");
}

std::optional<std::string> target_device_path(const DISPLAYCONFIG_PATH_INFO& path)
{
    DISPLAYCONFIG_TARGET_DEVICE_NAME target {};
    target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
    target.header.size = sizeof target;
    target.header.adapterId = path.targetInfo.adapterId;
    target.header.id = path.targetInfo.id;
    if (DisplayConfigGetDeviceInfo(&target.header) != ERROR_SUCCESS) return std::nullopt;
    const std::wstring_view units(target.monitorDevicePath, wcsnlen(target.monitorDevicePath, 128));
    if (units.empty()) return std::nullopt;
    // Not UTF-16: Windows' conversion gives nothing for a lone surrogate with this flag.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(),
        static_cast<int>(units.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    return to_utf8(units);
}

class Win32Brightness final : public BrightnessControl {
public:
    Result<void> step_brightness(std::string_view monitor_id, bool up) override
    {
        const auto monitor = monitor_of_id(monitor_id);
        if (!monitor) return fail("the display under the pointer could not be identified");
        if (step_monitor_over_ddc(*monitor, up)) return {};
        VELMORA_TRY_ASSIGN(auto device_path, built_in_panel_path(*monitor));
        return step_panel_over_wmi(device_path, up);
    }
};

} // namespace

bool step_monitor_over_ddc(HMONITOR monitor, bool up)
{
    DWORD count = 0;
    if (!GetNumberOfPhysicalMonitorsFromHMONITOR(monitor, &count)) {
        VELMORA_DEBUG(
            log_targets::input, "DDC brightness adjustment was unavailable: {}", win32_error(GetLastError()));
        return false;
    }
    if (count == 0) return false;
    std::vector<PHYSICAL_MONITOR> handles(count);
    if (!GetPhysicalMonitorsFromHMONITOR(monitor, count, handles.data())) {
        VELMORA_DEBUG(
            log_targets::input, "DDC brightness adjustment was unavailable: {}", win32_error(GetLastError()));
        return false;
    }
    const PhysicalMonitors physical(std::move(handles));
    // Every monitor behind it is stepped, not only the first that answers.
    bool stepped = false;
    for (const PHYSICAL_MONITOR& each : physical.list())
        stepped = step_physical_monitor(each.hPhysicalMonitor, up) || stepped;
    return stepped;
}

Result<std::optional<std::string>> built_in_panel_path(HMONITOR monitor)
{
    MONITORINFOEXW info {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return fail(win32_error(GetLastError()));
    VELMORA_TRY_ASSIGN(const auto active, active_display_paths());
    for (const DISPLAYCONFIG_PATH_INFO& path : active.paths) {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source {};
        source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        source.header.size = sizeof source;
        source.header.adapterId = path.sourceInfo.adapterId;
        source.header.id = path.sourceInfo.id;
        if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
        static_assert(sizeof source.viewGdiDeviceName == sizeof info.szDevice);
        if (std::memcmp(source.viewGdiDeviceName, info.szDevice, sizeof info.szDevice) != 0) continue;
        if (!is_built_in(path.targetInfo.outputTechnology))
            return fail("the selected display does not expose DDC brightness control");
        return target_device_path(path);
    }
    return fail("the selected display is not in Windows' active display topology");
}

std::unique_ptr<BrightnessControl> make_win32_brightness()
{
    return std::make_unique<Win32Brightness>();
}

} // namespace velmora::platform::win32
