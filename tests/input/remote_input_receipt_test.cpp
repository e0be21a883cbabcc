// Receiving remote input: trust from the link's key, the sequence window, the pause rule (how
// long a report counts is presence's, tested there), key normalisation, per-link held tables and
// their release.
#include "input/receive/held_remote_input.hpp"
#include "input_test_support.hpp"
#include "model/payload/events.hpp"

#include <gtest/gtest.h>

namespace velmora::input {
namespace {

using namespace std::chrono_literals;
using model::ButtonName;
using model::Key;
using model::KeyInput;
using model::KeyName;
using model::Platform;
using model::RemoteInput;
using testing::GroupedCore;
using testing::make_peer;
using testing::RecordingPoster;

model::SessionId session(std::uint8_t tag)
{
    model::SessionId id {};
    id.fill(tag);
    return id;
}

class Receipt : public ::testing::Test {
protected:
    Result<void> receive(const testing::PeerKey& from, std::string_view link, RemoteInput input)
    {
        return handle_realtime_payload(core::InputView(*node.core), from.pair.public_key, link,
            model::DatagramPayload { session(1), ++sequence, model::DatagramEvent { std::move(input) } },
            poster);
    }
    Result<void> receive_cursor(const testing::PeerKey& from, model::Cursor cursor)
    {
        return handle_realtime_payload(core::InputView(*node.core), from.pair.public_key, "link-1",
            model::DatagramPayload { session(1), ++sequence, model::DatagramEvent { std::move(cursor) } },
            poster);
    }

    testing::PeerKey windows = make_peer("Windows desk", Platform::Windows);
    testing::PeerKey mac = make_peer("Mac laptop", Platform::Macos);
    testing::PeerKey stranger = make_peer("Stranger", Platform::Windows);
    GroupedCore node { { windows.identity, mac.identity } };
    RecordingPoster poster;
    std::uint64_t sequence = 0;
};

TEST_F(Receipt, AnUntrustedSenderEndsItsLinkAndNothingIsCounted)
{
    auto result = receive(stranger, "link-1", KeyInput { KeyName::KeyA, true });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "untrusted real-time input sender");
    EXPECT_EQ(node.core->counters().input_events_received.load(), 0u);
    EXPECT_TRUE(poster.take().empty());
    EXPECT_TRUE(poster.held_remote_input().lock()->empty());
}

TEST_F(Receipt, TheSamePayloadTwiceIsInjectedOnce)
{
    const model::DatagramPayload payload { session(7), 5,
        model::DatagramEvent { RemoteInput { model::PointerInput { 0.25, 0.5 } } } };
    ASSERT_TRUE(handle_realtime_payload(
        core::InputView(*node.core), windows.pair.public_key, "link-1", payload, poster));
    ASSERT_TRUE(handle_realtime_payload(
        core::InputView(*node.core), windows.pair.public_key, "link-1", payload, poster));
    EXPECT_EQ(poster.take(), (std::vector<RemoteInput> { model::PointerInput { 0.25, 0.5 } }));
    EXPECT_EQ(node.core->counters().input_events_received.load(), 1u);
    EXPECT_TRUE(poster.echo_handoffs.remote_pointer_seen());
}

TEST_F(Receipt, WhileTheSenderPausesOnlyReleasesPass)
{
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { KeyName::ShiftLeft, true }));
    node.core->presence().put_pause_report(
        windows.identity.id, core::PauseReport { true, node.harness.clock.now() });
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { KeyName::KeyA, true }));
    ASSERT_TRUE(receive(windows, "link-1", model::PointerInput { 0.5, 0.5 }));
    ASSERT_TRUE(receive(windows, "link-1", model::WheelInput { 0, 1 }));
    ASSERT_TRUE(receive(windows, "link-1", model::ScreenshotSelection {}));
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { KeyName::ShiftLeft, false }));
    EXPECT_EQ(poster.take(),
        (std::vector<RemoteInput> {
            KeyInput { KeyName::ShiftLeft, true }, KeyInput { KeyName::ShiftLeft, false } }));
    EXPECT_TRUE(poster.held_remote_input().lock()->empty());
}

TEST_F(Receipt, ThisComputersOwnPauseAndMissingPermissionsDropPresses)
{
    node.set_own_sharing_paused(true);
    ASSERT_TRUE(receive(windows, "link-1", model::ButtonInput { ButtonName::Left, true }));
    ASSERT_TRUE(receive(windows, "link-1", model::ButtonInput { ButtonName::Left, false }));
    node.set_own_sharing_paused(false);
    node.harness.flags->set_permissions_complete(false);
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { KeyName::KeyB, true }));
    node.harness.flags->set_permissions_complete(true);
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { KeyName::KeyC, true }));
    EXPECT_EQ(poster.take(),
        (std::vector<RemoteInput> {
            model::ButtonInput { ButtonName::Left, false }, KeyInput { KeyName::KeyC, true } }));
}

TEST_F(Receipt, ANewLinkReleasesWhatTheOldOneHeldFirst)
{
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { KeyName::ControlLeft, true }));
    ASSERT_TRUE(receive(windows, "link-1", model::ButtonInput { ButtonName::Right, true }));
    poster.take();
    ASSERT_TRUE(receive(windows, "link-2", model::PointerInput { 0.1, 0.2 }));
    EXPECT_EQ(poster.take(),
        (std::vector<RemoteInput> { model::ButtonInput { ButtonName::Right, false },
            KeyInput { KeyName::ControlLeft, false }, model::PointerInput { 0.1, 0.2 } }));
    EXPECT_TRUE(poster.held_remote_input().lock()->empty());

    ASSERT_TRUE(receive(windows, "link-2", KeyInput { KeyName::KeyQ, true }));
    ASSERT_TRUE(receive(windows, "link-3", KeyInput { KeyName::KeyW, true }));
    EXPECT_EQ(poster.take(),
        (std::vector<RemoteInput> { KeyInput { KeyName::KeyQ, true }, KeyInput { KeyName::KeyQ, false },
            KeyInput { KeyName::KeyW, true } }));
    auto table = poster.held_remote_input().lock();
    ASSERT_EQ(table->size(), 1u);
    EXPECT_EQ(table->begin()->second.link_id, "link-3");
}

TEST_F(Receipt, ATwicePressedKeyIsHeldOnceAndOneReleaseEmptiesTheEntry)
{
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { KeyName::KeyA, true }));
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { KeyName::KeyA, true }));
    EXPECT_EQ(poster.held_remote_input().lock()->at(windows.identity.id).held.size(), 1u);
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { KeyName::KeyA, false }));
    EXPECT_TRUE(poster.held_remote_input().lock()->empty());
}

struct KeyCase {
    const char* why;
    bool from_windows;
    Key sent;
    std::optional<Key> injected;
};

TEST_F(Receipt, KeysAreNormalisedByTheSendersPlatform)
{
    const KeyCase cases[] = {
        { "a windows volume-up virtual key becomes its private code", true, Key::unknown(0xAF),
            Key::unknown(0x5158'0001) },
        { "a windows play key becomes play or pause", true, Key::unknown(0xB3), Key::unknown(0x5158'0006) },
        { "a mac raw code means nothing here", false, Key::unknown(0xAF), std::nullopt },
        { "a windows code of the other platforms' range is dropped", true, Key::unknown(0x5159'0001),
            std::nullopt },
        { "a windows browser key is injected as it is", true, Key::unknown(0xA6), Key::unknown(0xA6) },
        { "brightness up passes from a mac", false, Key::unknown(0x5158'0004), Key::unknown(0x5158'0004) },
        { "brightness up passes from windows", true, Key::unknown(0x5158'0004), Key::unknown(0x5158'0004) },
        { "named keys always pass", false, KeyName::KeyZ, Key(KeyName::KeyZ) },
    };
    for (const auto& row : cases) {
        const auto& sender = row.from_windows ? windows : mac;
        ASSERT_TRUE(receive(sender, "link-1", KeyInput { row.sent, true }));
        const auto posted = poster.take();
        if (!row.injected) {
            EXPECT_TRUE(posted.empty()) << row.why;
        } else {
            EXPECT_EQ(posted, (std::vector<RemoteInput> { KeyInput { *row.injected, true } })) << row.why;
        }
        poster.held_remote_input().lock()->clear();
    }
    // The held item is the normalised key, so its release matches.
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { Key::unknown(0xAF), true }));
    EXPECT_EQ(poster.held_remote_input().lock()->at(windows.identity.id).held,
        std::vector<core::HeldInput> { Key::unknown(0x5158'0001) });
}

TEST_F(Receipt, OutsideValuesAreCheckedBeforeInjection)
{
    ASSERT_TRUE(receive(windows, "link-1", model::PointerInput { std::nan(""), 0.5 }));
    ASSERT_TRUE(receive(windows, "link-1", model::PointerInput { 0.5, -INFINITY }));
    ASSERT_TRUE(receive(windows, "link-1", model::PointerInput { 1e300, -4.0 }));
    ASSERT_TRUE(receive(windows, "link-1", model::WheelInput { INT64_MIN, INT64_MAX }));
    EXPECT_EQ(poster.take(),
        (std::vector<RemoteInput> { model::PointerInput { 1.0, 0.0 },
            model::WheelInput { -model::wheel_notch_limit, model::wheel_notch_limit } }));
}

TEST_F(Receipt, ACursorIsShownOnlyInTheViewOfALeaseThisComputerWatches)
{
    auto& shell = *node.harness.recording.shell;
    const auto cursor_events = [&] {
        std::size_t count = 0;
        for (const auto& event : shell.events())
            if (event.name == model::cursor_event) ++count;
        return count;
    };
    ASSERT_TRUE(receive_cursor(windows, { "lease-1", 0.5, 0.5, true }));
    EXPECT_EQ(cursor_events(), 0u) << "no lease";

    node.core->leases().runtime().write()->video_lease
        = model::VideoLease { "lease-1", node.own_id(), windows.identity.id, "Windows desk" };
    node.set_own_sharing_paused(true);
    ASSERT_TRUE(receive_cursor(mac, { "lease-1", 0.5, 0.5, true }));
    ASSERT_TRUE(receive_cursor(windows, { "lease-2", 0.5, 0.5, true }));
    EXPECT_EQ(cursor_events(), 0u) << "another member, another lease";
    ASSERT_TRUE(receive_cursor(windows, { "lease-1", 0.25, 0.75, false }));
    ASSERT_EQ(cursor_events(), 1u) << "shown while paused too";
    EXPECT_EQ(shell.events().back().payload, R"({"leaseId":"lease-1","x":0.25,"y":0.75,"visible":false})");
    EXPECT_EQ(node.core->counters().input_events_received.load(), 0u);

    node.core->leases().runtime().write()->video_lease
        = model::VideoLease { "lease-1", windows.identity.id, node.own_id(), "Here" };
    ASSERT_TRUE(receive_cursor(windows, { "lease-1", 0.5, 0.5, true }));
    EXPECT_EQ(cursor_events(), 1u) << "this computer is the target, not the viewer";
}

TEST_F(Receipt, AnEndedLinkReleasesOnlyWhatItDelivered)
{
    {
        auto table = poster.held_remote_input().lock();
        (void)record_held_remote_input(
            *table, windows.identity.id, "link-old", KeyInput { KeyName::ControlLeft, true });
        (void)record_held_remote_input(
            *table, windows.identity.id, "link-new", KeyInput { KeyName::ShiftLeft, true });
        (void)record_held_remote_input(
            *table, mac.identity.id, "link-mac", model::ButtonInput { ButtonName::Left, true });
    }
    auto table = poster.held_remote_input().lock();
    EXPECT_TRUE(take_sender_link_input(*table, windows.identity.id, "link-old").empty())
        << "a newer link's keys stay down";
    EXPECT_EQ(take_sender_link_input(*table, windows.identity.id, "link-new"),
        (std::vector<RemoteInput> { KeyInput { KeyName::ShiftLeft, false } }));
    EXPECT_EQ(take_all_held_remote_input(*table),
        (std::vector<RemoteInput> { model::ButtonInput { ButtonName::Left, false } }));
    EXPECT_TRUE(table->empty());
}

TEST_F(Receipt, WhatASilentSenderHoldsIsLetGoAndEveryWordOverItsLinkKeepsIt)
{
    auto& clock = node.harness.clock;
    constexpr auto silence = 400ms;
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { KeyName::ShiftLeft, true }));
    ASSERT_TRUE(receive(windows, "link-1", KeyInput { KeyName::KeyV, true }));
    ASSERT_TRUE(receive(mac, "link-mac", model::ButtonInput { ButtonName::Left, true }));
    clock.advance(300ms);
    // The keep-alive: an empty wheel turn, which injects nothing where it arrives.
    ASSERT_TRUE(receive(windows, "link-1", model::WheelInput { 0, 0 }));
    clock.advance(100ms);
    auto table = poster.held_remote_input().lock();
    // A word over another link does not keep what the old link holds.
    poster.hearing.heard(mac.identity.id, "link-other", clock.now() - 100ms);
    (void)record_held_remote_input(
        *table, mac.identity.id, "link-mac", model::ButtonInput { ButtonName::Right, true });
    const auto silent = take_silent_sender_input(*table, poster.hearing, clock.now(), silence);
    ASSERT_EQ(silent.size(), 0u) << "a sender not heard over its link since is left alone";
    poster.hearing.heard(mac.identity.id, "link-mac", clock.now() - 400ms);
    const auto gone = take_silent_sender_input(*table, poster.hearing, clock.now(), silence);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].sender_id, mac.identity.id);
    EXPECT_EQ(gone[0].releases,
        (std::vector<RemoteInput> { model::ButtonInput { ButtonName::Right, false },
            model::ButtonInput { ButtonName::Left, false } }));
    clock.advance(299ms);
    EXPECT_TRUE(take_silent_sender_input(*table, poster.hearing, clock.now(), silence).empty())
        << "heard 399 ms ago";
    clock.advance(1ms);
    const auto later = take_silent_sender_input(*table, poster.hearing, clock.now(), silence);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].releases,
        (std::vector<RemoteInput> {
            KeyInput { KeyName::KeyV, false }, KeyInput { KeyName::ShiftLeft, false } }))
        << "newest first";
    EXPECT_TRUE(table->empty());
}

} // namespace
} // namespace velmora::input
