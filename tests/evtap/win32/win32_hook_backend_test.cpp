// The low-level hooks against the system (wine): they see injected input, marked as injected,
// and an event the callback swallows never reaches a window.

#include "base/async/program_thread.hpp"
#include "evtap/virtual_keys.hpp"
#include "evtap/win32/win32_hook_backend.hpp"
#include "support/eventually.hpp"
#include "support/win32_desktop.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>
#include <windows.h>

namespace velmora::evtap::win32 {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

constexpr auto limit = 10s;

// What the window of this test received, read on the test's thread as it pumps.
struct WindowInbox {
    std::vector<UINT> key_downs;
    std::vector<UINT> button_downs;
};

LRESULT CALLBACK inbox_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* inbox = reinterpret_cast<WindowInbox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (inbox != nullptr) {
        if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
            inbox->key_downs.push_back(static_cast<UINT>(wparam));
        if (message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) inbox->button_downs.push_back(message);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A visible, focused window of the test's thread, that records the keys and buttons it gets.
class InboxWindow {
public:
    InboxWindow()
    {
        WNDCLASSW window_class {};
        window_class.lpfnWndProc = inbox_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"VelmoraHookTestWindow";
        RegisterClassW(&window_class);
        m_window
            = CreateWindowExW(0, L"VelmoraHookTestWindow", L"hook test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                100, 100, 300, 200, nullptr, nullptr, window_class.hInstance, nullptr);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_inbox));
        SetForegroundWindow(m_window);
        SetFocus(m_window);
        pump();
    }
    ~InboxWindow() { DestroyWindow(m_window); }
    InboxWindow(const InboxWindow&) = delete;
    InboxWindow& operator=(const InboxWindow&) = delete;

    void pump()
    {
        MSG message {};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    const WindowInbox& inbox() const { return m_inbox; }
    POINT centre() const
    {
        RECT rect {};
        GetWindowRect(m_window, &rect);
        return { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 };
    }

private:
    WindowInbox m_inbox;
    HWND m_window = nullptr;
};

// What a hook's callback saw, and which events it swallows.
class Recorder {
public:
    explicit Recorder(std::function<bool(const HookEvent&)> swallow)
        : m_swallow(std::move(swallow))
    {
    }
    std::optional<HookEvent> take(HookEvent event)
    {
        const bool swallowed = m_swallow(event);
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        if (swallowed) return std::nullopt;
        return event;
    }
    std::vector<HookEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // What it saw, for a failure's message.
    std::string seen() const
    {
        std::lock_guard lock(m_mutex);
        std::string text;
        for (const HookEvent& event : m_events)
            text += std::visit(
                [](const auto& kind) {
                    using Kind = std::decay_t<decltype(kind)>;
                    if constexpr (std::is_same_v<Kind, Move>)
                        return fmt::format(" move({},{})", kind.x, kind.y);
                    else if constexpr (std::is_same_v<Kind, KeyDown>)
                        return fmt::format(" down({})", kind.key);
                    else if constexpr (std::is_same_v<Kind, KeyUp>)
                        return fmt::format(" up({})", kind.key);
                    else if constexpr (std::is_same_v<Kind, ButtonDown>)
                        return fmt::format(" press({})", kind.button);
                    else if constexpr (std::is_same_v<Kind, ButtonUp>)
                        return fmt::format(" release({})", kind.button);
                    else
                        return fmt::format(" wheel({},{})", kind.delta_x, kind.delta_y);
                },
                event.kind);
        return text;
    }
    std::optional<HookEvent> first(const HookEventKind& kind) const
    {
        std::lock_guard lock(m_mutex);
        for (const HookEvent& event : m_events) {
            if (event.kind == kind) return event;
        }
        return std::nullopt;
    }

private:
    std::function<bool(const HookEvent&)> m_swallow;
    mutable std::mutex m_mutex;
    std::vector<HookEvent> m_events;
};

// One hook on a thread of its own, stopped and joined when the test ends, also on failure.
class RunningHook {
public:
    RunningHook(HookBackend& backend, HookKind kind, Recorder& recorder)
        : m_thread([&backend, kind, &recorder, this] {
            m_result = backend.run_hook(
                kind, [&recorder](HookEvent event) { return recorder.take(std::move(event)); }, m_stop);
        })
    {
    }
    ~RunningHook() { stop(); }
    RunningHook(const RunningHook&) = delete;
    RunningHook& operator=(const RunningHook&) = delete;
    std::expected<void, HookError> stop()
    {
        m_stop.request_stop();
        if (m_thread.joinable()) m_thread.join();
        return m_result;
    }

private:
    async::StopFlag m_stop;
    std::expected<void, HookError> m_result;
    std::thread m_thread;
};

const Key passed_key = Key::unknown(0x86); // F23: no program here acts on it
const Key swallowed_key = Key::unknown(0x87); // F24

TEST(Win32HookBackend, KeyboardHookSeesInjectedKeysMarkedAndSwallowedOnesNeverReachTheWindow)
{
    VELMORA_SKIP_WITHOUT_WINDOWS();
    InboxWindow window;
    auto backend = make_win32_hook_backend({ .key_text = true });
    ASSERT_TRUE(backend);
    Recorder recorder([](const HookEvent& event) {
        const auto* press = std::get_if<KeyDown>(&event.kind);
        const auto* release = std::get_if<KeyUp>(&event.kind);
        return (press != nullptr && press->key == swallowed_key)
            || (release != nullptr && release->key == swallowed_key);
    });
    RunningHook hook(**backend, HookKind::Keyboard, recorder);

    // The hook is in place once it sees one of these.
    ASSERT_TRUE(eventually(
        [&] {
            (void)(*backend)->inject_event(KeyDown { passed_key });
            (void)(*backend)->inject_event(KeyUp { passed_key });
            return recorder.first(KeyDown { passed_key }).has_value();
        },
        limit))
        << "the hook saw:" << recorder.seen();
    ASSERT_TRUE((*backend)->inject_event(KeyDown { swallowed_key }));
    ASSERT_TRUE((*backend)->inject_event(KeyUp { swallowed_key }));
    ASSERT_TRUE((*backend)->inject_event(KeyDown { Key(KeyName::KeyA) }));
    ASSERT_TRUE((*backend)->inject_event(KeyUp { Key(KeyName::KeyA) }));
    ASSERT_TRUE(eventually([&] { return recorder.first(KeyUp { Key(KeyName::KeyA) }).has_value(); }, limit))
        << "the hook saw:" << recorder.seen();

    const auto swallowed = recorder.first(KeyDown { swallowed_key });
    ASSERT_TRUE(swallowed);
    // SendInput's events are marked: they may be this program's own, so routing decides by time.
    EXPECT_EQ(swallowed->origin, EventOrigin::Unknown);
    const auto typed = recorder.first(KeyDown { Key(KeyName::KeyA) });
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->text, "a");
    EXPECT_FALSE(recorder.first(KeyUp { Key(KeyName::KeyA) })->text);

    // Input reaches the window in order: once the later key is there, the swallowed one never
    // will be.
    ASSERT_TRUE(eventually(
        [&] {
            window.pump();
            return std::find(window.inbox().key_downs.begin(), window.inbox().key_downs.end(), 0x41u)
                != window.inbox().key_downs.end();
        },
        limit));
    EXPECT_EQ(std::count(window.inbox().key_downs.begin(), window.inbox().key_downs.end(), 0x87u), 0);
    EXPECT_TRUE(hook.stop());
}

TEST(Win32HookBackend, MouseHookSeesInjectedMovesAndButtonsAndSwallowsWhatItIsAskedTo)
{
    VELMORA_SKIP_WITHOUT_WINDOWS();
    InboxWindow window;
    auto backend = make_win32_hook_backend();
    ASSERT_TRUE(backend);
    Recorder recorder([](const HookEvent& event) {
        const auto* press = std::get_if<ButtonDown>(&event.kind);
        const auto* release = std::get_if<ButtonUp>(&event.kind);
        return (press != nullptr && press->button == Button(ButtonName::Right))
            || (release != nullptr && release->button == Button(ButtonName::Right));
    });
    RunningHook hook(**backend, HookKind::Mouse, recorder);
    EXPECT_FALSE((*backend)->cursor_position());

    const POINT centre = window.centre();
    // A move to where the cursor already is makes no event, and one injected before the hook
    // is in place moves the cursor: the moves that find the hook take turns between two places.
    bool injected = false;
    int turn = 0;
    ASSERT_TRUE(eventually(
        [&] {
            const Move warm_up { static_cast<double>(centre.x - 10 - (turn++ % 2)),
                static_cast<double>(centre.y) };
            injected = (*backend)->inject_event(warm_up).has_value();
            return recorder.first(warm_up).has_value();
        },
        limit))
        << "injected: " << injected << "; the hook saw:" << recorder.seen();
    const Move target { static_cast<double>(centre.x), static_cast<double>(centre.y) };
    ASSERT_TRUE((*backend)->inject_event(target));
    ASSERT_TRUE(eventually([&] { return recorder.first(target).has_value(); }, limit))
        << "the hook saw:" << recorder.seen();
    EXPECT_EQ(recorder.first(target)->origin, EventOrigin::Unknown);
    EXPECT_EQ((*backend)->cursor_position(), target);
    // With a low-level mouse hook installed, wine under Xvfb does not move its cursor for an
    // injected move (Windows does): the buttons go where the cursor is put directly.
    ASSERT_TRUE(SetCursorPos(centre.x, centre.y));

    for (const ButtonName name : { ButtonName::Right, ButtonName::Middle }) {
        ASSERT_TRUE((*backend)->inject_event(ButtonDown { Button(name) }));
        ASSERT_TRUE((*backend)->inject_event(ButtonUp { Button(name) }));
    }
    ASSERT_TRUE(eventually(
        [&] { return recorder.first(ButtonUp { Button(ButtonName::Middle) }).has_value(); }, limit));
    EXPECT_EQ(recorder.first(ButtonDown { Button(ButtonName::Right) })->origin, EventOrigin::Unknown);

    ASSERT_TRUE(eventually(
        [&] {
            window.pump();
            const auto& downs = window.inbox().button_downs;
            return std::find(downs.begin(), downs.end(), UINT { WM_MBUTTONDOWN }) != downs.end();
        },
        limit));
    const auto& downs = window.inbox().button_downs;
    EXPECT_EQ(std::count(downs.begin(), downs.end(), UINT { WM_RBUTTONDOWN }), 0);
    EXPECT_TRUE(hook.stop());
}

// The routing reads a remote move as its offset from the cursor, which a swallowed move leaves
// where it was: the cursor the backend reports is the last passed move's.
TEST(Win32HookBackend, ASwallowedMoveLeavesTheCursorAtTheLastMoveThatPassed)
{
    VELMORA_SKIP_WITHOUT_WINDOWS();
    InboxWindow window;
    auto backend = make_win32_hook_backend();
    ASSERT_TRUE(backend);
    const POINT centre = window.centre();
    const Move swallowed { static_cast<double>(centre.x + 30), static_cast<double>(centre.y) };
    Recorder recorder([&](const HookEvent& event) {
        const auto* move = std::get_if<Move>(&event.kind);
        return move != nullptr && *move == swallowed;
    });
    RunningHook hook(**backend, HookKind::Mouse, recorder);
    // As above, the moves that find the hook in place take turns between two places.
    int turn = 0;
    Move passed;
    ASSERT_TRUE(eventually(
        [&] {
            passed
                = Move { static_cast<double>(centre.x - 10 - (turn++ % 2)), static_cast<double>(centre.y) };
            (void)(*backend)->inject_event(passed);
            return recorder.first(passed).has_value();
        },
        limit))
        << "the hook saw:" << recorder.seen();
    ASSERT_TRUE(eventually([&] { return (*backend)->cursor_position() == passed; }, limit))
        << recorder.seen();

    ASSERT_TRUE((*backend)->inject_event(swallowed));
    ASSERT_TRUE(eventually([&] { return recorder.first(swallowed).has_value(); }, limit)) << recorder.seen();
    EXPECT_EQ((*backend)->cursor_position(), passed) << recorder.seen();
    EXPECT_TRUE(hook.stop());
}

TEST(Win32HookBackend, BothHooksRunAtOnceEachWithItsOwnCallback)
{
    auto backend = make_win32_hook_backend();
    ASSERT_TRUE(backend);
    Recorder keys([](const HookEvent&) { return false; });
    Recorder mice([](const HookEvent&) { return false; });
    RunningHook keyboard(**backend, HookKind::Keyboard, keys);
    RunningHook mouse(**backend, HookKind::Mouse, mice);
    int turn = 0;
    ASSERT_TRUE(eventually(
        [&] {
            (void)(*backend)->inject_event(KeyDown { passed_key });
            (void)(*backend)->inject_event(KeyUp { passed_key });
            (void)(*backend)->inject_event(Move { 40.0 + (turn++ % 2), 40.0 });
            return !keys.events().empty() && !mice.events().empty();
        },
        limit))
        << "keys:" << keys.seen() << "; mouse:" << mice.seen();
    EXPECT_TRUE(keyboard.stop());
    EXPECT_TRUE(mouse.stop());
    for (const HookEvent& event : keys.events())
        EXPECT_TRUE(std::holds_alternative<KeyDown>(event.kind) || std::holds_alternative<KeyUp>(event.kind));
    for (const HookEvent& event : mice.events())
        EXPECT_TRUE(std::holds_alternative<Move>(event.kind)) << mice.seen();
}

TEST(Win32HookBackend, TheHooksAnswerPerEventAndNameWindowsForTheirKeys)
{
    auto backend = make_win32_hook_backend();
    ASSERT_TRUE(backend);
    EXPECT_EQ((*backend)->swallow_model(), SwallowModel::PerEvent);
    EXPECT_EQ((*backend)->platform(), model::Platform::Windows);
    ASSERT_TRUE((*backend)->set_swallowing(Swallowing::On));
    EXPECT_EQ((*backend)->swallowing(), Swallowing::On);
    EXPECT_FALSE((*backend)->inject_event(KeyDown { Key::unknown(private_key::brightness_down) }));
    EXPECT_EQ((*backend)->release_held_injected_input(), 0u);
}

} // namespace
} // namespace velmora::evtap::win32
