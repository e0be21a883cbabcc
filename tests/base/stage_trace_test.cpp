#include "base/stage_trace.hpp"

#include <gtest/gtest.h>

namespace velmora::stage_trace {
namespace {

using std::chrono::nanoseconds;

Instant at(std::int64_t ns)
{
    return Instant(nanoseconds(ns));
}

TEST(StageTrace, TakeGivesEachPointsMarksInOrderAndForgetsThem)
{
    Recorder recorder;
    recorder.note_at(Point::Sent, 7, true, at(30));
    recorder.note_at(Point::HookRead, 7, true, at(10));
    recorder.note_at(Point::Sent, 8, false, at(40));
    recorder.note_at(Point::HookRead, 8, false, at(20));
    const std::vector<Mark> expected {
        { Point::HookRead, 7, true, 10 },
        { Point::HookRead, 8, false, 20 },
        { Point::Sent, 7, true, 30 },
        { Point::Sent, 8, false, 40 },
    };
    EXPECT_EQ(recorder.take(), expected);
    EXPECT_TRUE(recorder.take().empty());
}

TEST(StageTrace, APointKeepsNoMoreThanItsCapacity)
{
    Recorder recorder;
    for (std::size_t index = 0; index < Recorder::capacity + 5; ++index)
        recorder.note_at(Point::Picked, 1, true, at(static_cast<std::int64_t>(index)));
    recorder.note_at(Point::Decoded, 1, true, at(0));
    // Decoded comes before Picked in the points' order.
    const auto marks = recorder.take();
    ASSERT_EQ(marks.size(), Recorder::capacity + 1);
    EXPECT_EQ(marks.front().point, Point::Decoded) << "another point has room of its own";
    EXPECT_EQ(marks.back().at_ns, static_cast<std::int64_t>(Recorder::capacity - 1))
        << "the first ones are kept";
}

TEST(StageTrace, TheVariableSwitchesItOn)
{
    struct Case {
        std::optional<std::string> value;
        bool on;
        const char* reason;
    };
    const Case cases[] = {
        { std::nullopt, false, "unset: off" },
        { "1", true, "any value: on" },
        { "", true, "set but empty: on" },
    };
    for (const Case& c : cases) {
        FakeEnvironment environment;
        if (c.value) environment.set(std::string(switch_variable), *c.value);
        EXPECT_EQ(switched_on(environment), c.on) << c.reason;
    }
}

} // namespace
} // namespace velmora::stage_trace
