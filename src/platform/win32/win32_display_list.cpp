#include "base/log.hpp"
#include "platform/win32/win32_handle.hpp"
#include "platform/win32/win32_screen.hpp"
#include "platform/win32/win32_text.hpp"
#include "win32/win32_dpi_scope.hpp"

#include <algorithm>
#include <atomic>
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
model::PixelRect union_of(const std::vector<ListedMonitor>& monitors)
{
    if (monitors.empty()) return { 0, 0, 1920, 1080 };
    std::int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const ListedMonitor& monitor : monitors) {
        const model::PixelRect& rect = monitor.info.rect;
        left = std::min<std::int64_t>(left, rect.left);
        top = std::min<std::int64_t>(top, rect.top);
        right = std::max<std::int64_t>(right, rect.left + static_cast<std::int64_t>(rect.width));
        bottom = std::max<std::int64_t>(bottom, rect.top + static_cast<std::int64_t>(rect.height));
    }
    return { static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
        static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top) };
}

// WM_DISPLAYCHANGE goes to every top-level window, hidden ones too, but never to a message-only
// window: the list's notices come to a hidden top-level window of the waiting thread.
constexpr wchar_t display_notice_class[] = L"VelmoraDisplayNotice";

LRESULT CALLBACK display_notice_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DISPLAYCHANGE) {
        auto* changed = reinterpret_cast<std::atomic<bool>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (changed != nullptr) changed->store(true);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

Result<HWND> make_display_notice_window(std::atomic<bool>& changed)
{
    static const ATOM registered = [] {
        WNDCLASSW window_class {};
        window_class.lpfnWndProc = display_notice_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = display_notice_class;
        return RegisterClassW(&window_class);
    }();
    if (registered == 0)
        return fail(last_win32_error("the display notice window class could not be registered"));
    // Never shown; a tool window keeps it off the taskbar should anything show it.
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, display_notice_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return fail(last_win32_error("the display notice window could not be made"));
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&changed));
    return window;
}

class Win32DisplayList final : public DisplayList {
public:
    Win32DisplayList()
        : m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
    }
    ~Win32DisplayList() override
    {
        if (m_window == nullptr) return;
        // The window belongs to the waiting thread: it goes with that thread, or when its
        // queue is next read, and no longer points here.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        if (GetWindowThreadProcessId(m_window, nullptr) == GetCurrentThreadId())
            DestroyWindow(m_window);
        else
            PostMessageW(m_window, WM_CLOSE, 0, 0);
    }
    Win32DisplayList(const Win32DisplayList&) = delete;
    Win32DisplayList& operator=(const Win32DisplayList&) = delete;

    bool notices_changes() const override { return static_cast<bool>(m_wake); }

    bool wait_for_change(std::chrono::milliseconds limit) override
    {
        if (!m_wake) return false;
        if (m_window == nullptr) {
            auto window = make_display_notice_window(m_changed);
            if (!window) {
                VELMORA_WARN(log_targets::input, "monitor changes are not noticed: {}", window.error());
                WaitForSingleObject(m_wake.get(), static_cast<DWORD>(limit.count()));
                return false;
            }
            m_window = *window;
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            pump();
            if (m_changed.exchange(false)) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            const HANDLE wake = m_wake.get();
            const DWORD woken
                = MsgWaitForMultipleObjects(1, &wake, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
            if (woken == WAIT_OBJECT_0) return m_changed.exchange(false);
            if (woken != WAIT_OBJECT_0 + 1) return false;
        }
    }

    void wake() override
    {
        if (m_wake) SetEvent(m_wake.get());
    }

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

    model::PixelRect desktop_rect() override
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

private:
    // The waiting thread's messages: the system's notices among them.
    void pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    UniqueHandle m_wake;
    HWND m_window = nullptr;
    std::atomic<bool> m_changed { false };
};

class Win32PointerLocator final : public PointerLocator {
public:
    Result<model::PixelPoint> pointer_position() override
    {
        const velmora::win32::PhysicalPixelsScope physical;
        POINT point {};
        if (!GetCursorPos(&point)) return fail(last_win32_error("the pointer position could not be read"));
        return model::PixelPoint { point.x, point.y };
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
