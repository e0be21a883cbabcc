// The simulated backend: scripted events meet the callback on the hook's own thread, answers
// swallow or pass, and injections are checked as the Windows hooks check them.

#include "evtap/sim/sim_hook_backend.hpp"
#include "evtap/virtual_keys.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace velmora::evtap::sim {
namespace {

class RunningHook {
public:
    RunningHook(SimHookBackend& backend, HookKind kind, HookCallback callback)
        : m_thread([&backend, kind, callback = std::move(callback), this] {
            m_result = backend.run_hook(kind, callback, m_stop);
        })
    {
    }
    ~RunningHook() { stop(); }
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

TEST(SimHookBackendTest, AnswersDecideAndPassedMovesMoveTheCursor)
{
    SimHookBackend backend;
    std::thread::id hook_thread;
    RunningHook mouse(backend, HookKind::Mouse, [&](HookEvent event) -> std::optional<HookEvent> {
        hook_thread = std::this_thread::get_id();
        if (const auto* move = std::get_if<Move>(&event.kind); move && move->x > 100) return std::nullopt;
        return event;
    });
    EXPECT_EQ(backend.deliver(Move { 50, 60 }), Delivery::Passed);
    EXPECT_EQ(backend.cursor_position(), (Move { 50, 60 }));
    EXPECT_EQ(backend.deliver(Move { 500, 60 }), Delivery::Swallowed);
    EXPECT_EQ(backend.cursor_position(), (Move { 50, 60 }));
    EXPECT_NE(hook_thread, std::this_thread::get_id());
    // A key has no hook to go to.
    EXPECT_EQ(backend.deliver(KeyDown { KeyName::KeyA }, std::chrono::milliseconds(50)), std::nullopt);
    EXPECT_TRUE(mouse.stop());
    EXPECT_FALSE(backend.hook_running(HookKind::Mouse));
}

TEST(SimHookBackendTest, FailedInstallReturnsItsError)
{
    SimHookBackend backend;
    backend.fail_install(HookKind::Keyboard, HookError::key_hook(5));
    async::StopFlag stop;
    const auto result = backend.run_hook(
        HookKind::Keyboard, [](HookEvent event) { return event; }, stop);
    ASSERT_FALSE(result);
    EXPECT_EQ(debug_text(result.error()), "KeyHookError(5)");
    EXPECT_EQ(backend.install_attempts(HookKind::Keyboard), 1u);
}

TEST(SimHookBackendTest, InjectionsAreRecordedOrRefusedAsOnWindows)
{
    SimHookBackend backend;
    backend.set_desktop({ 0, 0, 1920, 1080 });
    EXPECT_TRUE(backend.inject_event(Move { 2500, 10 }));
    EXPECT_EQ(backend.cursor_position(), (Move { 1919, 10 }));
    EXPECT_TRUE(backend.inject_event(KeyDown { Key::unknown(private_key::volume_up) }));
    EXPECT_FALSE(backend.inject_event(KeyDown { Key::unknown(private_key::brightness_up) }));
    EXPECT_FALSE(backend.inject_event(KeyUp { KeyName::KpReturn }));
    EXPECT_FALSE(backend.inject_event(Wheel { 0, 300 }));
    backend.set_desktop({ 0, 0, 0, 0 });
    EXPECT_FALSE(backend.inject_event(Move { 0, 0 }));
    backend.set_desktop({ 0, 0, 1920, 1080 });
    backend.fail_injection(true);
    EXPECT_FALSE(backend.inject_event(ButtonDown { ButtonName::Left }));
    const std::vector<HookEventKind> expected { Move { 2500, 10 },
        KeyDown { Key::unknown(private_key::volume_up) } };
    EXPECT_EQ(backend.injections(), expected);
}

} // namespace
} // namespace velmora::evtap::sim
