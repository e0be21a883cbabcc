#include "platform/win32/win32_screen.hpp"
#include "platform/win32/win32_text.hpp"

#include <vector>

namespace velmora::platform::win32 {
namespace {

constexpr wchar_t hider_class_name[] = L"VelmoraCursorHiderWindow";

// A call failed as far as the system says: Windows leaves some failures with last error 0,
// and those count as done.
bool failed(BOOL done)
{
    return !done && GetLastError() != 0;
}

Result<void> checked(BOOL done, std::string_view context)
{
    if (failed(done)) return fail(last_win32_error(context));
    return {};
}

struct CursorDeleter {
    void operator()(HCURSOR cursor) const noexcept { DestroyCursor(cursor); }
};
using UniqueCursor = std::unique_ptr<std::remove_pointer_t<HCURSOR>, CursorDeleter>;

struct WindowDeleter {
    void operator()(HWND window) const noexcept { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

// A cursor of the system's cursor size with every pixel transparent: the AND plane all ones,
// the XOR plane all zeros.
HCURSOR create_transparent_cursor(HINSTANCE module)
{
    const int width = std::max(GetSystemMetrics(SM_CXCURSOR), 1);
    const int height = std::max(GetSystemMetrics(SM_CYCURSOR), 1);
    const std::size_t row_bytes = 2 * static_cast<std::size_t>((width + 15) / 16);
    const std::vector<std::uint8_t> and_plane(row_bytes * static_cast<std::size_t>(height), 0xFF);
    const std::vector<std::uint8_t> xor_plane(and_plane.size(), 0x00);
    return CreateCursor(module, 0, 0, width, height, and_plane.data(), xor_plane.data());
}

// Hides the cursor by keeping a tiny topmost window, whose class cursor is transparent, under
// the pointer, so the system-wide cursor settings are never touched. Used on one thread only.
class Win32CursorSurface final : public CursorVisibility {
public:
    Win32CursorSurface(UniqueCursor transparent, UniqueWindow window)
        : m_transparent(std::move(transparent))
        , m_window(std::move(window))
    {
    }

    Result<void> set_cursor_state(CursorState state) override
    {
        if (state == CursorState::Hidden) {
            VELMORA_TRY(follow_pointer());
            m_hidden = true;
            return {};
        }
        SetLastError(0);
        VELMORA_TRY(checked(SetWindowPos(m_window.get(), HWND_BOTTOM, 0, 0, 0, 0,
                                SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW),
            "could not hide cursor hider window"));
        HCURSOR restored
            = m_saved != nullptr ? m_saved : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        if (restored != nullptr) SetCursor(restored);
        m_saved = nullptr;
        m_hidden = false;
        m_placed = false;
        return {};
    }

    CursorState cursor_state() const override
    {
        return m_hidden ? CursorState::Hidden : CursorState::Visible;
    }

    Result<void> refresh() override
    {
        Result<void> followed;
        if (m_hidden) followed = follow_pointer();
        MSG message {};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return followed;
    }

private:
    Result<void> show_at(POINT point, std::string_view context)
    {
        SetLastError(0);
        return checked(SetWindowPos(m_window.get(), HWND_TOPMOST, point.x - 1, point.y - 1, 3, 3,
                           SWP_NOACTIVATE | SWP_SHOWWINDOW),
            context);
    }

    bool under_pointer(POINT point) const { return WindowFromPoint(point) == m_window.get(); }

    Result<void> follow_pointer()
    {
        POINT point {};
        SetLastError(0);
        VELMORA_TRY(checked(GetCursorPos(&point), "could not read cursor position"));
        if (!m_placed || point.x != m_placed_at.x || point.y != m_placed_at.y) {
            VELMORA_TRY(show_at(point, "could not show cursor hider window"));
            m_placed = true;
            m_placed_at = point;
        }
        HCURSOR previous = SetCursor(m_transparent.get());
        // The first pass of a hide keeps what was there, to put it back on the show.
        if (previous != nullptr && previous != m_transparent.get() && !m_hidden) m_saved = previous;
        if (!under_pointer(point)) {
            // Another window came on top under the pointer.
            VELMORA_TRY(show_at(point, "could not refresh cursor hider z-order"));
            SetCursor(m_transparent.get());
            if (!under_pointer(point)) SetCursor(m_transparent.get());
        }
        return {};
    }

    UniqueCursor m_transparent;
    UniqueWindow m_window;
    HCURSOR m_saved = nullptr;
    bool m_hidden = false;
    bool m_placed = false;
    POINT m_placed_at {};
};

} // namespace

Result<void> register_cursor_hider_class()
{
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (module == nullptr) return fail(last_win32_error("could not resolve application module"));
    // The class cursor lives as long as the class: the whole process.
    HCURSOR transparent = create_transparent_cursor(module);
    if (transparent == nullptr) return fail(last_win32_error("could not create transparent cursor"));
    WNDCLASSW window_class {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = module;
    window_class.hCursor = transparent;
    window_class.lpszClassName = hider_class_name;
    if (RegisterClassW(&window_class) == 0) {
        DestroyCursor(transparent);
        return fail("could not register cursor hider window class");
    }
    return {};
}

Result<std::unique_ptr<CursorVisibility>> make_win32_cursor_surface()
{
    // Pointer and window positions in physical pixels on every monitor.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (module == nullptr) return fail(last_win32_error("could not resolve application module"));
    UniqueCursor transparent(create_transparent_cursor(module));
    if (!transparent) return fail(last_win32_error("could not create transparent cursor"));
    SetLastError(0);
    UniqueWindow window(CreateWindowExW(
        WS_EX_TOOLWINDOW, hider_class_name, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, module, nullptr));
    if (!window) return fail(last_win32_error("could not create cursor hider window"));
    return std::make_unique<Win32CursorSurface>(std::move(transparent), std::move(window));
}

} // namespace velmora::platform::win32
