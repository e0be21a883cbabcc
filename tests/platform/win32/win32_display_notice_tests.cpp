// The monitor list's change notices (wine): WM_DISPLAYCHANGE, as the system sends it to every
// top-level window when a monitor comes, goes or changes its mode, ends a wait with a change;
// wake() ends one without. The notice is sent to the waiting thread's windows here: Xvfb has
// one fixed mode, so this session cannot change its monitors.

#include "platform/display_list.hpp"
#include "platform/win32/win32_screen.hpp"
#include "support/eventually.hpp"
#include "support/win32_desktop.hpp"

#include <atomic>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>
#include <windows.h>

namespace velmora::platform::win32 {
namespace {

using namespace std::chrono_literals;

// Far longer than any run takes: a wait that ends is ended by a notice or a wake.
constexpr auto longest_wait = std::chrono::milliseconds(60'000);

BOOL CALLBACK collect_window(HWND window, LPARAM data)
{
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

std::vector<HWND> windows_of(DWORD thread)
{
    std::vector<HWND> windows;
    EnumThreadWindows(thread, collect_window, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// One wait_for_change() on a thread of its own, as the display watcher waits.
class Waiter {
public:
    explicit Waiter(DisplayList& displays)
        : m_thread([this, &displays] {
            m_thread_id = GetCurrentThreadId();
            m_result = displays.wait_for_change(longest_wait);
            m_done = true;
        })
    {
    }
    ~Waiter() { m_thread.join(); }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    bool done() const { return m_done.load(); }
    DWORD thread_id() const { return m_thread_id.load(); }
    bool result() const { return m_result.load(); }

private:
    std::atomic<DWORD> m_thread_id { 0 };
    std::atomic<bool> m_result { false };
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

TEST(Win32DisplayNotice, AModeChangeNoticeEndsTheWaitWithAChange)
{
    VELMORA_SKIP_WITHOUT_WINDOWS();
    auto displays = make_win32_display_list();
    ASSERT_TRUE(displays) << fmt::format("{}", displays.error());
    ASSERT_TRUE((*displays)->notices_changes());
    const model::PixelRect desktop = (*displays)->desktop_rect();
    Waiter waiter(**displays);
    // The notice window exists once the wait has begun; each look sends the notice again to
    // whatever windows the waiting thread has by then.
    const bool ended = testing::eventually(
        [&] {
            if (waiter.done()) return true;
            const DWORD thread = waiter.thread_id();
            for (HWND window : thread != 0 ? windows_of(thread) : std::vector<HWND> {})
                SendNotifyMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(desktop.width, desktop.height));
            return false;
        },
        10s);
    if (!ended) (*displays)->wake();
    ASSERT_TRUE(ended) << "the notice did not end the wait";
    EXPECT_TRUE(waiter.result());
}

TEST(Win32DisplayNotice, WakeEndsTheCurrentOrTheNextWaitWithoutAChange)
{
    VELMORA_SKIP_WITHOUT_WINDOWS();
    auto displays = make_win32_display_list();
    ASSERT_TRUE(displays);
    {
        // Woken while it waits (or before it began: the wake is kept for the next wait).
        Waiter waiter(**displays);
        testing::eventually([&] { return waiter.thread_id() != 0; }, 10s);
        (*displays)->wake();
        ASSERT_TRUE(testing::eventually([&] { return waiter.done(); }, 10s));
        EXPECT_FALSE(waiter.result());
    }
    // A wake with no one waiting ends the next wait at once.
    (*displays)->wake();
    EXPECT_FALSE((*displays)->wait_for_change(longest_wait));
}

} // namespace
} // namespace velmora::platform::win32
