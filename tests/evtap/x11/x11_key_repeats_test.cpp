// The schedule of a held key's repeats as the keyboard hook reports them, with a clock of the
// test's own: after the delay, then once per interval; only the last repeating key pressed;
// nothing for keys the server does not repeat; and no burst after a late pass.

#include "evtap/x11/x11_key_repeats.hpp"

#include <gtest/gtest.h>

namespace velmora::evtap::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = HeldKeyRepeats::Clock;

RepeatSettings settings()
{
    RepeatSettings settings;
    settings.enabled = true;
    settings.delay = 500ms;
    settings.interval = 40ms;
    settings.keys.set();
    settings.keys.reset(50); // a modifier
    return settings;
}

struct RepeatStep {
    enum { Press, Release, Pass } what;
    unsigned keycode;
    std::chrono::milliseconds at;
    std::optional<Key> repeat; // what a pass at `at` reports
};

TEST(X11KeyRepeatsTest, RepeatsFollowTheServersScheduleForTheLastRepeatingKey)
{
    struct Case {
        const char* why;
        std::vector<RepeatStep> steps;
    };
    const Key v = KeyName::KeyV;
    const Key w = KeyName::KeyW;
    const Case cases[] = {
        { "nothing before the delay, then one per interval",
            { { RepeatStep::Press, 55, 0ms, {} }, { RepeatStep::Pass, 0, 499ms, {} },
                { RepeatStep::Pass, 0, 500ms, v }, { RepeatStep::Pass, 0, 520ms, {} },
                { RepeatStep::Pass, 0, 540ms, v } } },
        { "a release ends the repeat",
            { { RepeatStep::Press, 55, 0ms, {} }, { RepeatStep::Pass, 0, 500ms, v },
                { RepeatStep::Release, 55, 510ms, {} }, { RepeatStep::Pass, 0, 600ms, {} } } },
        { "a second key takes over and the first one's release leaves it repeating",
            { { RepeatStep::Press, 55, 0ms, {} }, { RepeatStep::Press, 25, 300ms, {} },
                { RepeatStep::Pass, 0, 500ms, {} }, { RepeatStep::Release, 55, 700ms, {} },
                { RepeatStep::Pass, 0, 800ms, w } } },
        { "a modifier neither repeats nor stops the key held before it",
            { { RepeatStep::Press, 55, 0ms, {} }, { RepeatStep::Press, 50, 100ms, {} },
                { RepeatStep::Pass, 0, 500ms, v }, { RepeatStep::Pass, 0, 2000ms, v } } },
        { "a pass long overdue reports one repeat, the next comes an interval later",
            { { RepeatStep::Press, 55, 0ms, {} }, { RepeatStep::Pass, 0, 3000ms, v },
                { RepeatStep::Pass, 0, 3001ms, {} }, { RepeatStep::Pass, 0, 3039ms, {} },
                { RepeatStep::Pass, 0, 3040ms, v } } },
    };
    for (const Case& test : cases) {
        HeldKeyRepeats repeats;
        repeats.set(settings());
        const Clock::time_point start {};
        for (const RepeatStep& step : test.steps) {
            const Key key = step.keycode == 25 ? w : v;
            switch (step.what) {
            case RepeatStep::Press:
                repeats.pressed(
                    step.keycode, step.keycode == 50 ? Key(KeyName::ShiftLeft) : key, start + step.at);
                break;
            case RepeatStep::Release:
                repeats.released(step.keycode);
                break;
            case RepeatStep::Pass:
                EXPECT_EQ(repeats.take_due(start + step.at), step.repeat)
                    << test.why << " at " << step.at.count();
                break;
            }
        }
    }
}

TEST(X11KeyRepeatsTest, NothingRepeatsWhileTheServerRepeatsNothing)
{
    HeldKeyRepeats repeats;
    RepeatSettings off = settings();
    off.enabled = false;
    repeats.set(off);
    repeats.pressed(55, KeyName::KeyV, Clock::time_point {});
    EXPECT_EQ(repeats.next_due(), std::nullopt);
    EXPECT_EQ(repeats.take_due(Clock::time_point {} + 5s), std::nullopt);
}

} // namespace
} // namespace velmora::evtap::x11
