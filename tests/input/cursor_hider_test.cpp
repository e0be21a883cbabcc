// The cursor hider's controller over a scripted surface: which changes start its thread, the
// bounded waits, rolling back a failed change, and a restart after a missed acknowledgement.
#include "input/cursor/cursor_hider.hpp"
#include "support/eventually.hpp"

#include <condition_variable>
#include <gtest/gtest.h>
#include <thread>

namespace velmora::input {
namespace {

using namespace std::chrono_literals;
using platform::CursorState;
using velmora::testing::eventually;

// What the hider threads did to the cursor, shared by every surface they opened.
struct SurfaceLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CursorState> applied;
    int opens = 0;
    int registrations = 0;
    bool fail_open = false;
    bool gate_closed = false; // while closed, every change waits

    std::vector<CursorState> states()
    {
        std::lock_guard lock(mutex);
        return applied;
    }
    void open_gate()
    {
        {
            std::lock_guard lock(mutex);
            gate_closed = false;
        }
        changed.notify_all();
    }
};

class ScriptedSurface final : public platform::CursorVisibility {
public:
    explicit ScriptedSurface(std::shared_ptr<SurfaceLog> log)
        : m_log(std::move(log))
    {
    }
    Result<void> set_cursor_state(CursorState state) override
    {
        std::unique_lock lock(m_log->mutex);
        m_log->changed.wait(lock, [&] { return !m_log->gate_closed; });
        if (state == m_state) return {};
        m_state = state;
        m_log->applied.push_back(state);
        return {};
    }
    CursorState cursor_state() const override { return m_state; }

private:
    std::shared_ptr<SurfaceLog> m_log;
    CursorState m_state = CursorState::Visible;
};

CursorHiderBackend scripted_backend(std::shared_ptr<SurfaceLog> log)
{
    return CursorHiderBackend {
        [log]() -> Result<void> {
            std::lock_guard lock(log->mutex);
            ++log->registrations;
            return {};
        },
        [log]() -> Result<std::unique_ptr<platform::CursorVisibility>> {
            std::lock_guard lock(log->mutex);
            ++log->opens;
            if (log->fail_open) return fail("could not create cursor hider window");
            return std::make_unique<ScriptedSurface>(log);
        },
    };
}

CursorHiderConfig short_waits()
{
    return CursorHiderConfig { 2s, 50ms, 1ms };
}

TEST(CursorHider, ShowingWhatWasNeverHiddenStartsNothingAndARepeatedHideDoesNothing)
{
    auto log = std::make_shared<SurfaceLog>();
    CursorHider hider(scripted_backend(log), short_waits());
    hider.set_cursor_visible(true);
    EXPECT_FALSE(hider.thread_running());
    EXPECT_EQ(log->opens, 0);

    hider.set_cursor_visible(false);
    hider.set_cursor_visible(false);
    EXPECT_EQ(log->states(), (std::vector { CursorState::Hidden }));
    hider.set_cursor_visible(true);
    EXPECT_EQ(log->states(), (std::vector { CursorState::Hidden, CursorState::Visible }));
    EXPECT_EQ(hider.cursor_state(), CursorState::Visible);
}

TEST(CursorHider, AHideWhoseThreadCannotStartIsTriedAgainByTheNextHide)
{
    auto log = std::make_shared<SurfaceLog>();
    log->fail_open = true;
    CursorHider hider(scripted_backend(log), short_waits());
    hider.set_cursor_visible(false);
    EXPECT_EQ(hider.cursor_state(), CursorState::Visible);
    EXPECT_FALSE(hider.thread_running());

    log->fail_open = false;
    hider.set_cursor_visible(false);
    EXPECT_EQ(hider.cursor_state(), CursorState::Hidden);
    EXPECT_EQ(log->opens, 2);
}

TEST(CursorHider, AMissedAcknowledgementLetsTheThreadGoAndTheNextChangeStartsANewOne)
{
    auto log = std::make_shared<SurfaceLog>();
    CursorHider hider(scripted_backend(log), short_waits());
    log->gate_closed = true;
    hider.set_cursor_visible(false);
    EXPECT_FALSE(hider.thread_running()) << "the controller is emptied";
    EXPECT_EQ(hider.cursor_state(), CursorState::Visible) << "rolled back";

    // The late thread still applies its hide, then finds itself let go and shows the cursor.
    log->open_gate();
    ASSERT_TRUE(eventually([&] { return log->states().size() == 2; }, 5s));
    EXPECT_EQ(log->states(), (std::vector { CursorState::Hidden, CursorState::Visible }));

    hider.set_cursor_visible(false);
    EXPECT_TRUE(hider.thread_running());
    EXPECT_EQ(hider.cursor_state(), CursorState::Hidden);
    EXPECT_EQ(log->opens, 2);
    EXPECT_EQ(log->registrations, 1) << "what the process registers is registered once";
}

} // namespace
} // namespace velmora::input
