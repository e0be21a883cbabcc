#include "model/input/remote_input.hpp"
#include "model/realtime/datagram_payload.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velmora::model {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(RemoteInputGuard, PointerPositions)
{
    struct Row {
        double x, y;
        std::optional<std::pair<double, double>> expected;
        const char* reason;
    };
    const Row rows[] = {
        { 0.5, 0.25, std::pair { 0.5, 0.25 }, "inside passes unchanged" },
        { 0.0, 1.0, std::pair { 0.0, 1.0 }, "edges are inside" },
        { -0.2, 1.7, std::pair { 0.0, 1.0 }, "outside is clamped" },
        { -0.0, 0.5, std::pair { 0.0, 0.5 }, "negative zero" },
        { 1e308, -1e308, std::pair { 1.0, 0.0 }, "huge finite values clamp" },
        { nan, 0.5, std::nullopt, "NaN passes any clamp, so it is dropped" },
        { 0.5, -nan, std::nullopt, "negative NaN" },
        { inf, 0.5, std::nullopt, "infinity would overflow a pixel conversion" },
        { 0.5, -inf, std::nullopt, "negative infinity" },
    };
    for (const auto& row : rows) {
        const auto position = normalized_position(PointerInput { row.x, row.y });
        ASSERT_EQ(position.has_value(), row.expected.has_value()) << row.reason;
        if (!position) {
            EXPECT_EQ(sanitize_remote_input(PointerInput { row.x, row.y }), std::nullopt) << row.reason;
            continue;
        }
        EXPECT_EQ(position->x(), row.expected->first) << row.reason;
        EXPECT_EQ(position->y(), row.expected->second) << row.reason;
        const auto sanitized = sanitize_remote_input(PointerInput { row.x, row.y });
        ASSERT_TRUE(sanitized.has_value()) << row.reason;
        EXPECT_EQ(
            std::get<PointerInput>(*sanitized), (PointerInput { row.expected->first, row.expected->second }))
            << row.reason;
    }
}

TEST(RemoteInputGuard, WheelDeltasSaturate)
{
    static_assert(wheel_notch_limit * wheel_notch_step <= std::numeric_limits<std::int32_t>::max());
    static_assert((wheel_notch_limit + 1) * wheel_notch_step > std::numeric_limits<std::int32_t>::max());
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    const std::int32_t limit = static_cast<std::int32_t>(wheel_notch_limit);
    struct Row {
        WheelInput input;
        WheelNotches expected;
        const char* reason;
    };
    const Row rows[] = {
        { { 0, -1 }, { 0, -1 }, "one notch toward the user" },
        { { 3, 0 }, { 3, 0 }, "horizontal notches" },
        { { wheel_notch_limit, -wheel_notch_limit }, { limit, -limit }, "the limit itself passes" },
        { { wheel_notch_limit + 1, -wheel_notch_limit - 1 }, { limit, -limit }, "just beyond the limit" },
        { { max64, min64 }, { limit, -limit }, "extremes of 64 bits, no overflow on negation" },
        { { 1LL << 40, 0 }, { limit, 0 }, "would wrap when cast to 32 bits" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(saturate_wheel_notches(row.input), row.expected) << row.reason;
        const auto sanitized = sanitize_remote_input(row.input);
        ASSERT_TRUE(sanitized.has_value()) << row.reason;
        const auto& wheel = std::get<WheelInput>(*sanitized);
        EXPECT_EQ(wheel.delta_x, row.expected.delta_x) << row.reason;
        EXPECT_EQ(wheel.delta_y, row.expected.delta_y) << row.reason;
    }
}

TEST(RemoteInputGuard, OtherInputsPassUnchanged)
{
    const RemoteInput inputs[] = {
        KeyInput { Key::unknown(124), true },
        KeyInput { KeyName::KeyA, false },
        ButtonInput { Button::unknown(1), true },
        ScreenshotSelection {},
    };
    for (const auto& input : inputs)
        EXPECT_EQ(sanitize_remote_input(input), input);
}

TEST(RemoteInput, ReleasesAndKinds)
{
    struct Row {
        RemoteInput input;
        bool release;
        RemoteInputKind kind;
    };
    const Row rows[] = {
        { KeyInput { KeyName::KeyA, false }, true, RemoteInputKind::Key },
        { KeyInput { KeyName::KeyA, true }, false, RemoteInputKind::Key },
        { ButtonInput { ButtonName::Left, false }, true, RemoteInputKind::Button },
        { ButtonInput { ButtonName::Left, true }, false, RemoteInputKind::Button },
        { PointerInput { 0.5, 0.5 }, false, RemoteInputKind::Pointer },
        { WheelInput { 0, 1 }, false, RemoteInputKind::Wheel },
        { ScreenshotSelection {}, false, RemoteInputKind::ScreenshotSelection },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(is_release(row.input), row.release) << enum_name(row.kind);
        EXPECT_EQ(remote_input_kind(row.input), row.kind);
    }
}

TEST(RealtimeRecords, NamesAndExpectingTexts)
{
    EXPECT_EQ(expecting_struct<DatagramPayload>(), "struct DatagramPayload");
    EXPECT_EQ(expecting_struct_with_elements<DatagramPayload>(field_count<DatagramPayload>),
        "struct DatagramPayload with 3 elements");
    EXPECT_EQ(expecting_struct_with_elements<Cursor>(field_count<Cursor>),
        "struct variant DatagramEvent::Cursor with 4 elements");
    EXPECT_EQ(expecting_struct<PointerInput>(), "struct variant RemoteInput::Pointer");
    EXPECT_EQ(expecting_struct_with_elements<WheelInput>(field_count<WheelInput>),
        "struct variant RemoteInput::Wheel with 2 elements");
    EXPECT_EQ(expecting_struct<ButtonInput>(), "struct variant RemoteInput::Button");
    EXPECT_EQ(expecting_struct<KeyInput>(), "struct variant RemoteInput::Key");

    std::vector<std::string_view> keys;
    for_each_field<DatagramPayload>([&](const auto& field, auto) { keys.push_back(field.name); });
    EXPECT_EQ(keys, (std::vector<std::string_view> { "session_id", "sequence", "event" }));
    keys.clear();
    for_each_field<Cursor>([&](const auto& field, auto) { keys.push_back(field.name); });
    EXPECT_EQ(keys, (std::vector<std::string_view> { "lease_id", "x", "y", "visible" }));

    EXPECT_EQ(EnumDefinition<DatagramEventKind>::names[0], "Input");
    EXPECT_EQ(EnumDefinition<DatagramEventKind>::names[1], "Cursor");
    EXPECT_EQ(datagram_event_kind(DatagramEvent { Cursor {} }), DatagramEventKind::Cursor);
    EXPECT_EQ(EnumDefinition<RemoteInputKind>::names[4], "ScreenshotSelection");
}

} // namespace
} // namespace velmora::model
