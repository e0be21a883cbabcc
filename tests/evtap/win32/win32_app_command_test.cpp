// Fast forward and rewind have no virtual key: their press reaches the foreground window as
// WM_APPCOMMAND, read here by a window of another thread, as another program's would be.

#include "evtap/virtual_keys.hpp"
#include "evtap/win32/win32_hook_backend.hpp"
#include "support/eventually.hpp"
#include "support/win32_desktop.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>
#include <windows.h>

namespace velmora::evtap::win32 {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

constexpr auto window_limit = 10s;

struct AppCommand {
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    friend bool operator==(const AppCommand&, const AppCommand&) = default;
};

// The commands the window received, in order.
struct CommandInbox {
    std::mutex mutex;
    std::vector<AppCommand> commands;

    std::vector<AppCommand> copy()
    {
        std::lock_guard lock(mutex);
        return commands;
    }
};

LRESULT CALLBACK command_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* inbox = reinterpret_cast<CommandInbox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (inbox != nullptr && message == WM_APPCOMMAND) {
        std::lock_guard lock(inbox->mutex);
        inbox->commands.push_back({ wparam, lparam });
        return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A visible window in the foreground, made and pumped by a thread of its own until destroyed.
class ForegroundWindow {
public:
    ForegroundWindow()
    {
        m_thread = std::thread([this] { run(); });
        eventually([this] { return m_ready.load(); }, window_limit);
    }
    ~ForegroundWindow()
    {
        if (m_thread_id != 0) PostThreadMessageW(m_thread_id, WM_QUIT, 0, 0);
        m_thread.join();
    }
    ForegroundWindow(const ForegroundWindow&) = delete;
    ForegroundWindow& operator=(const ForegroundWindow&) = delete;

    HWND get() const { return m_window.load(); }
    CommandInbox& inbox() { return m_inbox; }

private:
    void run()
    {
        WNDCLASSW window_class {};
        window_class.lpfnWndProc = command_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"VelmoraAppCommandTestWindow";
        RegisterClassW(&window_class);
        HWND window
            = CreateWindowExW(0, window_class.lpszClassName, L"media test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                120, 120, 300, 200, nullptr, nullptr, window_class.hInstance, nullptr);
        if (window != nullptr) {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_inbox));
            SetForegroundWindow(window);
        }
        MSG message;
        // The queue exists before the owner may post WM_QUIT to it.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        m_thread_id = GetCurrentThreadId();
        m_window = window;
        m_ready = true;
        while (window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (window != nullptr) DestroyWindow(window);
    }

    CommandInbox m_inbox;
    std::atomic<HWND> m_window { nullptr };
    std::atomic<DWORD> m_thread_id { 0 };
    std::atomic<bool> m_ready { false };
    std::thread m_thread;
};

TEST(Win32AppCommand, FastForwardAndRewindReachTheForegroundWindowAsApplicationCommands)
{
    VELMORA_SKIP_WITHOUT_WINDOWS();
    ForegroundWindow target;
    ASSERT_NE(target.get(), nullptr);
    ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == target.get(); }, window_limit))
        << "the test window did not come to the foreground";

    // A person presses and releases each key; only the presses are commands.
    auto backend = make_win32_hook_backend();
    ASSERT_TRUE(backend);
    const Key fast_forward = Key::unknown(private_key::fast_forward);
    const Key rewind = Key::unknown(private_key::rewind);
    for (const HookEventKind& kind :
        { HookEventKind { KeyDown { fast_forward } }, HookEventKind { KeyUp { fast_forward } },
            HookEventKind { KeyDown { rewind } }, HookEventKind { KeyUp { rewind } } })
        EXPECT_TRUE((*backend)->inject_event(kind));

    const auto window = reinterpret_cast<WPARAM>(target.get());
    const std::vector<AppCommand> expected { { window, 0x310000 }, { window, 0x320000 } };
    EXPECT_TRUE(eventually([&] { return target.inbox().copy().size() >= expected.size(); }, window_limit));
    EXPECT_EQ(target.inbox().copy(), expected);
    // A command holds nothing down, so there is nothing to let go.
    EXPECT_EQ((*backend)->release_held_injected_input(), 0u);
}

} // namespace
} // namespace velmora::evtap::win32
